#pragma once

namespace web {
class Router;
}

namespace api {

/// "/api/components": the active components, creation, one component and a partial update.
void register_component_routes(web::Router& router);

/// "/api/stock": a stock adjustment with its movement.
void register_stock_routes(web::Router& router);

} // namespace api
