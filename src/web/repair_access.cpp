/*
 * Looks up the repair named by the URL's "repair_id" through the signed-in user's scope, and
 * builds the "/repairs/{id}" page path.
 */
#include "web/repair_access.h"

#include "services/scoping.h"

namespace web {

std::optional<repair_service::RepairDetails> visible_repair(RequestContext& ctx)
{
    return scoping::visible(ctx.signed_in_user(), repair_service::get_repair(ctx.db(), ctx.path_id("repair_id")));
}

std::string repair_path(std::int64_t repair_id)
{
    return "/repairs/" + std::to_string(repair_id);
}

} // namespace web
