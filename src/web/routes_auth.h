#pragma once

#include <string>
#include <string_view>

namespace web {

class Router;

/// The sign-in pages: GET and POST "/login", GET and POST "/logout", and GET "/offline" (the page the service
/// worker shows when the server cannot be reached).
void register_auth_routes(Router& router);

/// Where to go after signing in: the requested destination, trimmed, when it is a path of this site (it begins
/// with "/", not with "//", and holds no backslash and no control character); "/dashboard" otherwise.
std::string destination_sure(std::string_view requested);

} // namespace web
