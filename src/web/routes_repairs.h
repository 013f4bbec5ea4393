#pragma once

#include <cstdint>
#include <string>

#include "web/http.h"

namespace web {

class RequestContext;
class Router;

/// The repair pages: the list "/repairs" and its live-search fragment "/repairs/list", the intake "/repairs/new",
/// a repair's page "/repairs/{repair_id}" and its actions (update, status, components, delete). The fixed paths are
/// registered before the repair's page.
void register_repair_routes(Router& router);

/// The repair's page again after another page area's action on it was refused (the invoice hand-off), with the
/// repair as it is now and the refusal's message; a repair that is gone sends to "/repairs".
Response repair_page_with_error(RequestContext& ctx, std::int64_t repair_id, std::string error);

/// The photos of a repair: the upload "/repairs/{repair_id}/photos", the file of one photo
/// "/repairs/{repair_id}/photos/{photo_id}" and its deletion.
void register_photo_routes(Router& router);

} // namespace web
