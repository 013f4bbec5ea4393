#pragma once

#include "api/json_body.h"
#include "services/owner_summary.h"

namespace web {
class Router;
}

namespace api {

/// The owner's summary as JSON, keyed as the page's script reads it.
Json summary_json(const owner_summary::Summary& summary);

/// GET "/api/patron/resume": the owner's summary of the shop the user may see, never cached.
void register_patron_routes(web::Router& router);

} // namespace api
