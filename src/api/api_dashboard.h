#pragma once

namespace web {
class Router;
}

namespace api {

/// "/api/dashboard": the dashboard's counters, money over a period and repairs per status, of the shop the user may
/// see.
void register_dashboard_routes(web::Router& router);

} // namespace api
