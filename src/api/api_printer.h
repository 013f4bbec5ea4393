#pragma once

namespace web {
class Router;
}

namespace api {

/// GET "/api/printer-mode": how the pages deliver tickets of the user's shop (the transport, its target, and the
/// local print agent's port, address and token).
void register_printer_routes(web::Router& router);

} // namespace api
