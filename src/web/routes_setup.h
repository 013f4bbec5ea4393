#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

class Router;

/// The first-run wizard: "/setup" (the shop), "/setup/admin" (the first administrator, then signed in) and
/// "/setup/done". Open while no account exists; afterwards its pages send to "/login", but "/setup/done".
void register_setup_routes(Router& router);

/// The wizard's password rules, in order: at least 8 characters, an ASCII letter, a digit. The first rule broken
/// gives its message; nothing when the password passes.
std::optional<std::string> password_problem(std::string_view password);

} // namespace web
