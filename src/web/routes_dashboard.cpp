#include "web/routes_dashboard.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "core/clock.h"
#include "core/text.h"
#include "services/backup_service.h"
#include "services/boutique_service.h"
#include "services/owner_summary.h"
#include "services/permissions.h"
#include "services/repair_service.h"
#include "services/stats_service.h"
#include "web/backup_views.h"
#include "web/context.h"
#include "web/dashboard_views.h"
#include "web/guards.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

constexpr int RECENT_REPAIRS = 10;

/// The asked period of the technicians' table when it is one of the offered ones, else the default.
int technician_days(const RequestContext& ctx)
{
    const std::optional<long long> asked = core::parse_int(ctx.query("tech_days").value_or(""));
    const bool offered =
        asked && std::find(std::begin(TECHNICIAN_PERIODS), std::end(TECHNICIAN_PERIODS), *asked) !=
                     std::end(TECHNICIAN_PERIODS);
    return offered ? static_cast<int>(*asked) : stats_service::DEFAULT_DAYS;
}

DashboardPage dashboard_page(RequestContext& ctx)
{
    const records::User& user = ctx.signed_in_user();
    const std::optional<std::int64_t> shop = user.boutique_id;
    const core::DateTime now = core::now_utc();
    std::vector<stats_service::StatusCount> breakdown = stats_service::repair_status_breakdown(ctx.db(), shop);
    DashboardPage page{.currencies = ShopCurrencies(boutique_service::list_boutiques(ctx.db())),
        .boutique_id = shop,
        .stats = stats_service::dashboard_stats(ctx.db(), shop, now, breakdown),
        .revenue = stats_service::revenue_stats(ctx.db(), stats_service::DEFAULT_DAYS, shop, now),
        .recent_repairs = repair_service::list_repairs(
            ctx.db(), repair_service::RepairFilter{.boutique_id = shop, .limit = RECENT_REPAIRS}),
        .status_breakdown = std::move(breakdown),
        .tech_days = technician_days(ctx),
        .is_admin_global = user.role == permissions::ADMIN && !shop,
        .can_see_pii = permissions::can_see_client_pii(user.role)};
    page.people = repair_service::people_of(ctx.db(), page.recent_repairs);
    if (page.is_admin_global)
        page.consolidated = stats_service::consolidated_stats(ctx.db(), now);
    if (user.role == permissions::ADMIN || user.role == permissions::SUPER_ADMIN)
        page.technicians = stats_service::technician_stats(ctx.db(), page.tech_days, shop, now);
    return page;
}

bool owner_summary_allowed(std::string_view role)
{
    return std::find(std::begin(owner_summary::ROLES), std::end(owner_summary::ROLES), role) != std::end(owner_summary::ROLES);
}

Response dashboard(RequestContext& ctx)
{
    Values values = dashboard_page(ctx).to_data();
    // Administrators learn here, not on the day they need one, that no backup has been made lately.
    const bool administrator = permissions::has_permission(ctx.signed_in_user().role, "settings", "write");
    values.set("sees_owner_summary", owner_summary_allowed(ctx.signed_in_user().role));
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
