#pragma once

#include "api/json_body.h"
#include "records/user.h"

namespace web {
class Router;
}

namespace api {

/// The `UserOut` view of an account.
Json user_out(const records::User& user);

/// POST "/api/auth/login", POST "/api/auth/logout", GET "/api/auth/me".
void register_auth_routes(web::Router& router);

} // namespace api
