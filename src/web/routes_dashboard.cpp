#include "web/routes_dashboard.h"

#include "web/context.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

Response dashboard(RequestContext& ctx)
{
    Values values;
    values.set("title", "Tableau de bord");
    return render(ctx, "dashboard.html", values);
}

} // namespace

void register_dashboard_routes(Router& router)
{
    router.get("/dashboard", dashboard, require_module("dashboard", "read"));
}

} // namespace web
