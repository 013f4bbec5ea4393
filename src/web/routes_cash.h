#pragma once

namespace web {

class Router;

/// The cash pages: the drawer "/cash" and its opening "/cash/open", a session "/cash/sessions/{session_id}" with
/// its movements and its closing, and its Z report "/cash/sessions/{session_id}/report".
void register_cash_routes(Router& router);

} // namespace web
