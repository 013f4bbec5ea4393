#include "web/routes_search.h"

#include "services/search_service.h"
#include "web/context.h"
#include "web/dashboard_views.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

/// The palette's fragment: what the user's role may read, within the user's shop.
Response search(RequestContext& ctx)
{
    const std::string query = ctx.search_text("q");
    const records::User& user = ctx.signed_in_user();
    return render(ctx, "_search_results.html",
        search_results_data(search_service::search_global(ctx.db(), query, user.role, user.boutique_id), query));
}

} // namespace

void register_search_routes(Router& router)
{
    router.get("/search", search, require_user());
}

} // namespace web
