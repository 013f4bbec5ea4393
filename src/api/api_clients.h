#pragma once

namespace web {
class Router;
}

namespace api {

/// "/api/clients": the list (masked for the roles that may not see personal data), creation, one client, its
/// statistics, a partial update, and deactivation or deletion.
void register_client_routes(web::Router& router);

} // namespace api
