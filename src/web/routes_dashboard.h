#pragma once

namespace web {

class Router;

/// GET "/dashboard": the workshop's home page.
void register_dashboard_routes(Router& router);

} // namespace web
