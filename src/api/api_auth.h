#pragma once

namespace web {
class Router;
}

namespace api {

/// POST "/api/auth/login", POST "/api/auth/logout", GET "/api/auth/me".
void register_auth_routes(web::Router& router);

} // namespace api
