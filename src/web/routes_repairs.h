#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "web/http.h"

namespace web {

class RequestContext;
class Router;

/// The repair pages: the list "/repairs" and its live-search fragment "/repairs/list", the intake "/repairs/new",
/// a repair's page "/repairs/{repair_id}" and its actions (update, status, components, delete). The fixed paths are
/// registered before the repair's page.
void register_repair_routes(Router& router);

/// The repair's page again after an action of its page, with the action's message as `success` or `error`; a
/// repair gone meanwhile sends to the list.
Response show_repair_after_action(RequestContext& ctx, std::int64_t repair_id, const core::Outcome<>& outcome);

/// The photos of a repair: the upload "/repairs/{repair_id}/photos", the file of one photo
/// "/repairs/{repair_id}/photos/{photo_id}" and its deletion.
void register_photo_routes(Router& router);

} // namespace web
