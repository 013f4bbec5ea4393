#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "web/http.h"

namespace web {

class RequestContext;
class Router;

/// The counter-sale pages: the list "/sales" with the lookup of a ticket "/sales/lookup", the point-of-sale screen
/// "/sales/new", a sale "/sales/{sale_id}" with its payment and cancellation, and the screen's component search
/// "/api/sales/components/search".
void register_sale_routes(Router& router);

/// The sale's page again after it was printed from it, with the printing message as `success` or `error`; a sale
/// gone meanwhile sends to the list.
Response show_sale_after_action(RequestContext& ctx, std::int64_t sale_id, const core::Outcome<>& outcome);

} // namespace web
