#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "web/http.h"

namespace web {

class RequestContext;
class Router;

/// The cash pages: the drawer "/cash" and its opening "/cash/open", a session "/cash/sessions/{session_id}" with
/// its movements and its closing, and its Z report "/cash/sessions/{session_id}/report".
void register_cash_routes(Router& router);

/// The session's Z report again after it was printed from its page, with the transport's message as `success` or
/// `error`; a session gone meanwhile sends to the drawer.
Response show_report_after_action(RequestContext& ctx, std::int64_t session_id, const core::Outcome<>& outcome);

} // namespace web
