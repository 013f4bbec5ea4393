#pragma once

namespace web {

class Router;

/// The customer-message pages: the providers' settings "/admin/orvasms", "/admin/termii" and "/admin/twilio" (save,
/// test, test message, clear), the page that gathers them with each shop's automatic "prêt" message
/// "/admin/messages", and the repair page's send form "/repairs/{repair_id}/notify".
void register_messaging_routes(Router& router);

} // namespace web
