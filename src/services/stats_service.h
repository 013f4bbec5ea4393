#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "db/forward.h"

// The figures of the dashboard: counters, money over a period, one row per shop and one per technician. Read-only.
// Every figure is one aggregate query in the database (counts and sums, grouped by status or technician), never a
// walk over rows here. Periods are measured on the stored UTC times: today from 00:00 UTC, this week from Monday
// 00:00 UTC, the last N days from now minus N × 24 hours; `now` is a parameter so that the edges can be tested.
namespace stats_service {

using ShopId = std::optional<std::int64_t>;

inline constexpr int DEFAULT_DAYS = 30;

/// 00:00 UTC of the day of `now`.
core::DateTime start_of_day(core::DateTime now);
/// 00:00 UTC of the Monday of the week of `now`.
core::DateTime start_of_week(core::DateTime now);

struct StatusCount {
    std::string status;
    std::int64_t count = 0;
};

/// The dashboard's counters. Repairs and clients are those of the shop when one is given (clients of exactly that
/// shop, without the shared ones); components and invoices always count the whole installation.
struct DashboardStats {
    std::int64_t total_clients = 0;         // active clients
    std::int64_t total_repairs = 0;
    std::int64_t active_repairs = 0;        // reçu, diagnostic, en_attente_pièces, en_cours
    std::int64_t ready_repairs = 0;         // prêt
    std::int64_t completed_today = 0;       // livré, completed since 00:00 UTC
    std::int64_t completed_week = 0;        // livré, completed since Monday 00:00 UTC
    std::int64_t low_stock_components = 0;  // active, quantity at or below the alert threshold
    std::int64_t unpaid_invoices = 0;       // unpaid or partial
};
DashboardStats dashboard_stats(db::Session& session, ShopId boutique_id, core::DateTime now = core::now_utc());
/// The same from the shop's status breakdown already counted (the dashboard shows it too).
DashboardStats dashboard_stats(db::Session& session, ShopId boutique_id, core::DateTime now,
    const std::vector<StatusCount>& breakdown);

/// Money of the invoices (of repairs of the shop when one is given).
struct RevenueStats {
    double invoiced_period = 0.0;  // total of the invoices created in the period, cancelled ones aside
    double received_period = 0.0;  // paid on those same invoices, dated by the invoice
    double pending_total = 0.0;    // what remains due on unpaid and partial invoices of any age
    int period_days = DEFAULT_DAYS;
};
RevenueStats revenue_stats(db::Session& session, int days = DEFAULT_DAYS, ShopId boutique_id = std::nullopt,
    core::DateTime now = core::now_utc());

/// One active shop's figures.
struct ShopFigures {
    std::int64_t id = 0;
    std::string nom;
    std::string ville;  // empty when none
    std::int64_t active_repairs = 0;
    std::int64_t ready_repairs = 0;
    std::int64_t total_clients = 0;
    double ca_30j = 0.0;   // received over 30 days
    double pending = 0.0;
};

/// A row per active shop, in storage order, and their sums; records of no shop are in no row.
struct ConsolidatedStats {
    std::vector<ShopFigures> boutiques;
    std::int64_t total_active_repairs = 0;
    std::int64_t total_ready = 0;
    std::int64_t total_clients = 0;
    double total_ca_30j = 0.0;
    double total_pending = 0.0;
};
ConsolidatedStats consolidated_stats(db::Session& session, core::DateTime now = core::now_utc());

/// The number of repairs per stored status that occurs, in the workflow's order (unknown codes last).
std::vector<StatusCount> repair_status_breakdown(db::Session& session, ShopId boutique_id = std::nullopt);

/// The production of one technician over the period; the repairs assigned to nobody make a row of their own.
struct TechnicianRow {
    std::optional<std::int64_t> technician_id;
    std::string nom;       // "Non assigné" for nobody and for an account that no longer exists
    bool assigne = true;   // false for the repairs assigned to nobody only
    std::int64_t recus = 0;     // repairs created in the period
    std::int64_t termines = 0;  // prêt or livré, completed in the period
    std::int64_t livres = 0;    // livré, completed in the period
    std::int64_t en_cours = 0;  // now reçu, diagnostic, en_attente_pièces or en_cours
    double encaisse = 0.0;      // payments of the period on the non-cancelled invoices of the repairs
    double facture = 0.0;       // non-cancelled invoices created in the period
    double du = 0.0;            // still due on unpaid and partial invoices, any age
};
/// The technicians with at least one figure that is not zero: assigned first, then by money received, then by
/// finished repairs.
std::vector<TechnicianRow> technician_stats(db::Session& session, int days = DEFAULT_DAYS,
    ShopId boutique_id = std::nullopt, core::DateTime now = core::now_utc());

} // namespace stats_service
