#pragma once

#include <string>
#include <string_view>

#include "core/outcome.h"
#include "records/user.h"

namespace web {

class RequestContext;
class Router;

/// The sign-in pages: GET and POST "/login", GET and POST "/logout", and GET "/offline" (the page the service
/// worker shows when the server cannot be reached).
void register_auth_routes(Router& router);

/// Where to go after signing in: the requested destination, trimmed, when it is a path of this site (it begins
/// with "/", not with "//", and holds no backslash and no control character); "/dashboard" otherwise.
std::string destination_sure(std::string_view requested);

/// Checks a sign-in (for the page and the API). More sign-ins than the password checks can take at once answer
/// 503 with a French message asking to come back in a few seconds.
core::Outcome<records::User> check_sign_in(RequestContext& ctx, const std::string& username,
    const std::string& password);

} // namespace web
