#pragma once

#include <cstdint>

#include "core/outcome.h"
#include "records/repair.h"
#include "services/repair_service.h"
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

/// A repair taken in by the signed-in user, as the intake page and the API take it: staff of a shop take devices in
/// for their own shop only, whatever they ask, and a client of another shop counts as missing ("Client
/// introuvable"). Refuses besides as repair_service::create_repair does.
core::Outcome<records::Repair> take_in_repair(RequestContext& ctx, repair_service::RepairCreate input);

/// The photos of a repair: the upload "/repairs/{repair_id}/photos", the file of one photo
/// "/repairs/{repair_id}/photos/{photo_id}" and its deletion.
void register_photo_routes(Router& router);

} // namespace web
