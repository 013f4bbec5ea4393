/*
 * Serves three dashboard figures: the counters, revenue over a period, and repairs per status.
 * Each handler resolves the shop through shop_of, which combines the user with an optional
 * boutique query through the scoping rule. It then asks the stats service and answers with the
 * matching output schema. All three routes share one access rule, the dashboard module's read
 * permission.
 */
#include "api/api_dashboard.h"

#include "api/parameters.h"
#include "api/schema.h"
#include "services/scoping.h"
#include "services/stats_service.h"
#include "web/context.h"
#include "web/router.h"

namespace api {

namespace {

using stats_service::DashboardStats;
using stats_service::RevenueStats;
using stats_service::StatusCount;

// The counters as the service computes them for the resolved shop, written field by field.
const OutputSchema<DashboardStats> DASHBOARD_STATS("DashboardStats",
    {{"total_clients", &DashboardStats::total_clients}, {"total_repairs", &DashboardStats::total_repairs},
        {"active_repairs", &DashboardStats::active_repairs}, {"ready_repairs", &DashboardStats::ready_repairs},
        {"completed_today", &DashboardStats::completed_today}, {"completed_week", &DashboardStats::completed_week},
        {"low_stock_components", &DashboardStats::low_stock_components},
        {"unpaid_invoices", &DashboardStats::unpaid_invoices}});

const OutputSchema<RevenueStats> REVENUE_STATS("RevenueStats",
    {{"invoiced_period", &RevenueStats::invoiced_period}, {"received_period", &RevenueStats::received_period},
        {"pending_total", &RevenueStats::pending_total}, {"period_days", &RevenueStats::period_days}});

const OutputSchema<StatusCount> STATUS_COUNT(
    "StatusCount", {{"status", &StatusCount::status}, {"count", &StatusCount::count}});

// The revenue period in days, accepted from 1 to 365 and defaulting to the service's own default.
const web::QueryParameter DAYS{.name = "days", .type = web::QueryParameter::Type::Integer,
    .description = "Période en jours", .minimum = 1, .maximum = 365, .default_value = stats_service::DEFAULT_DAYS};

/// The shop whose figures are asked: shop staff always get their own.
stats_service::ShopId shop_of(const web::RequestContext& ctx)
{
    return scoping::effective_boutique(ctx.signed_in_user(), web::query_integer(ctx.request(), SCOPED_BOUTIQUE));
}

web::Response dashboard_stats(web::RequestContext& ctx)
{
    return answer(DASHBOARD_STATS, stats_service::dashboard_stats(ctx.db(), shop_of(ctx)));
}

web::Response revenue(web::RequestContext& ctx)
{
    // The period and the shop are both resolved before the service call and passed to
    // revenue_stats together.
    return answer(REVENUE_STATS, stats_service::revenue_stats(ctx.db(), bounded(ctx.request(), DAYS), shop_of(ctx)));
}

web::Response repair_status(web::RequestContext& ctx)
{
    // A list answer: one StatusCount for each entry the service returns.
    return answer_list(STATUS_COUNT, stats_service::repair_status_breakdown(ctx.db(), shop_of(ctx)));
}

} // namespace

void register_dashboard_routes(web::Router& router)
{
    // Built once and reused, so the three routes always share the same permission.
    const web::Access access = web::require_module("dashboard", "read");
    router.get("/api/dashboard/stats", dashboard_stats, access,
        {.summary = "Les compteurs du tableau de bord", .query = {SCOPED_BOUTIQUE},
            .answers = {&DASHBOARD_STATS.doc()}});
    router.get("/api/dashboard/revenue", revenue, access,
        {.summary = "Facturé et reçu sur la période, reste dû", .query = {DAYS, SCOPED_BOUTIQUE},
            .answers = {&REVENUE_STATS.doc()}});
    router.get("/api/dashboard/repair-status", repair_status, access,
        {.summary = "Nombre de réparations par statut", .query = {SCOPED_BOUTIQUE}, .answers = {&STATUS_COUNT.doc()},
            .answer_is_list = true});
}

} // namespace api
