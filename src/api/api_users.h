#pragma once

#include "api/schema.h"
#include "records/user.h"

namespace web {
class Router;
}

namespace api {

/// The `UserOut` shape of an account (no password hash, no lock-out counters).
const OutputSchema<records::User>& user_out();

/// "/api/users": the accounts, the roles, creation and a partial update. Like the administration pages, these
/// endpoints do not apply shop scoping to accounts.
void register_user_routes(web::Router& router);

} // namespace api
