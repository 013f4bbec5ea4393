#pragma once

namespace web {

class Router;

/// GET "/search": the search palette's results, for any signed-in user.
void register_search_routes(Router& router);

} // namespace web
