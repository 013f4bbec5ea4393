#include "web/routes_dashboard.h"

#include "services/backup_service.h"
#include "services/permissions.h"
#include "web/backup_views.h"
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
    // Administrators learn here, not on the day they need one, that no backup has been made lately.
    const bool administrator = permissions::has_permission(ctx.signed_in_user().role, "settings", "write");
    if (administrator && backup_service::backup_overdue(ctx.db(), core::now_utc()))
        values["backup_warning"] = backup_warning_value(backup_service::last_backup_at(ctx.db()), BackupLink::Shown);
    return render(ctx, "dashboard.html", values);
}

} // namespace

void register_dashboard_routes(Router& router)
{
    router.get("/dashboard", dashboard, require_module("dashboard", "read"));
}

} // namespace web
