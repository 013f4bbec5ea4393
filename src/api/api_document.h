#pragma once

#include <vector>

#include "api/json_body.h"
#include "web/router.h"

namespace api {

/// The OpenAPI 3.1 description of every "/api/" route of the list: its path and method, its access, its path and
/// query parameters, its body and answers as the route declares them. Routes outside "/api/" are left out.
Json openapi_document(const std::vector<web::Router::Description>& routes);

/// GET "/api/openapi.json" (the description of the routes registered so far, these two included) and GET
/// "/api/docs" (Swagger UI over it), both for signed-in users. Registered after every other "/api/" route.
void register_document_routes(web::Router& router);

} // namespace api
