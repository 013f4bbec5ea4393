#pragma once

namespace web {

class Router;

/// The counter-sale pages: the list "/sales" with the lookup of a ticket "/sales/lookup", the point-of-sale screen
/// "/sales/new", a sale "/sales/{sale_id}" with its payment and cancellation, and the screen's component search
/// "/api/sales/components/search".
void register_sale_routes(Router& router);

} // namespace web
