#pragma once

#include <string_view>

#include "server/app.h"
#include "web/context.h"

namespace server {

/// Answers one request for the application: its urlencoded or multipart form read into the request (a malformed
/// one is an HttpError 400), the filters in order (one may answer instead of the route), then the
/// route; every error becomes its answer. A guard's or a route's HttpError becomes JSON {"detail"} under "/api/",
/// and on pages a redirect to sign in (401), the refusal fragment (403), the missing-page fragment (404) or a short
/// error fragment; the router's own 404 and 405 and a ValidationError (422) are JSON on every path; any other
/// exception is logged on "orva" and answered 500 (JSON under "/api/", an HTML page elsewhere, with details only
/// in debug mode). Never throws but for a failure to allocate.
web::Response answer(const Application& app, web::RequestContext& ctx);

/// The JSON answer {"detail": detail} with that status, as the API and the server's own refusals give it.
web::Response detail_json(int status, std::string_view detail);

} // namespace server
