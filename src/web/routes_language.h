#pragma once

namespace web {

class Router;

/// POST "/set-lang/{lang}": the language switch, open to everyone.
void register_language_routes(Router& router);

} // namespace web
