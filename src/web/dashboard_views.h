#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/repair.h"
#include "services/repair_service.h"
#include "services/search_service.h"
#include "services/stats_service.h"
#include "web/money_values.h"
#include "web/render.h"

// View models of the dashboard and of the search palette's results.
namespace web {

/// The technician table's periods, in days; any other asked period shows the default one.
inline constexpr int TECHNICIAN_PERIODS[] = {7, 30, 90};

/// "dashboard.html": the counters, the money of the last 30 days, the newest repairs, the repairs per status, and
/// for the administrators the technicians' table and (for the owner, attached to no shop) one row per shop.
struct DashboardPage {
    /// The shops' currencies; the page's own amounts are in the user's shop's.
    ShopCurrencies currencies;
    std::optional<std::int64_t> boutique_id;
    stats_service::DashboardStats stats;
    stats_service::RevenueStats revenue;
    std::vector<records::Repair> recent_repairs;
    repair_service::RepairPeople people;
    std::vector<stats_service::StatusCount> status_breakdown;
    std::optional<stats_service::ConsolidatedStats> consolidated;
    std::optional<std::vector<stats_service::TechnicianRow>> technicians;
    int tech_days = stats_service::DEFAULT_DAYS;
    bool is_admin_global = false;
    bool can_see_pii = false;

    Values to_data() const;
};

/// "_search_results.html": the palette's hits and the query as received.
Values search_results_data(const std::vector<search_service::SearchHit>& hits, const std::string& query);

} // namespace web
