#pragma once

#include "services/repair_service.h"

namespace web {
class RequestContext;
class Router;
}

namespace api {

/// "/api/repairs": the list, intake, one repair, its history, a partial update with the workflow's transitions, and
/// the consumption of a stock component with its movement.
void register_repair_routes(web::Router& router);

/// The repair of the path parameter "repair_id" that the user may see; 404 "Réparation introuvable" for a missing
/// one or another shop's.
repair_service::RepairDetails visible_repair(web::RequestContext& ctx);

} // namespace api
