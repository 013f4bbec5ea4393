#pragma once

namespace web {
class Router;
}

namespace api {

/// "/api/boutiques": the shops by name, creation and a partial update.
void register_boutique_routes(web::Router& router);

} // namespace api
