#include "web/dashboard_views.h"

#include "core/formatting.h"
#include "core/text.h"
#include "services/update_service.h"
#include "web/repair_views.h"
#include "web/update_views.h"
#include "web/values.h"

namespace web {

namespace {

std::string count_text(std::int64_t count)
{
    return std::to_string(count);
}

Values stats_value(const stats_service::DashboardStats& stats)
{
    Values value;
    value.set("total_clients", count_text(stats.total_clients));
    value.set("total_repairs", count_text(stats.total_repairs));
    value.set("active_repairs", count_text(stats.active_repairs));
    value.set("ready_repairs", count_text(stats.ready_repairs));
    value.set("completed_today", count_text(stats.completed_today));
    value.set("completed_week", count_text(stats.completed_week));
    value.set("low_stock_components", count_text(stats.low_stock_components));
    value.set("has_low_stock", stats.low_stock_components > 0);
    value.set("unpaid_invoices", count_text(stats.unpaid_invoices));
    return value;
}

Values revenue_value(const stats_service::RevenueStats& revenue)
{
    Values value;
    value.set("invoiced_period", core::format_amount(revenue.invoiced_period));
    value.set("received_period", core::format_amount(revenue.received_period));
    value.set("pending_total", core::format_amount(revenue.pending_total));
    value.set("period_days", std::to_string(revenue.period_days));
    return value;
}

Values shop_row(const stats_service::ShopFigures& shop, const ShopCurrencies& currencies)
{
    Values row;
    row.set("id", std::to_string(shop.id));
    row.set("nom", shop.nom);
    row.set("ville", shop.ville);
    row.set("active_repairs", count_text(shop.active_repairs));
    row.set("ready_repairs", count_text(shop.ready_repairs));
    row.set("total_clients", count_text(shop.total_clients));
    row.set("ca_30j", core::format_amount(shop.ca_30j));
    row.set("pending", core::format_amount(shop.pending));
    row.set("currency", currencies.label(shop.id));
    return row;
}

Values consolidated_value(const stats_service::ConsolidatedStats& consolidated, const ShopCurrencies& currencies)
{
    Values value;
    Values rows = list_value();
    for (const stats_service::ShopFigures& shop : consolidated.boutiques)
        append(rows, shop_row(shop, currencies));
    value["boutiques"] = std::move(rows);
    value.set("total_active_repairs", count_text(consolidated.total_active_repairs));
    value.set("total_ready", count_text(consolidated.total_ready));
    value.set("total_clients", count_text(consolidated.total_clients));
    value.set("total_ca_30j", core::format_amount(consolidated.total_ca_30j));
    value.set("total_pending", core::format_amount(consolidated.total_pending));
    return value;
}

Values technician_row(const stats_service::TechnicianRow& technician)
{
    Values row;
    row.set("technician_id", optional_id(technician.technician_id));
    row.set("nom", technician.nom);
    row.set("assigne", technician.assigne);
    row.set("recus", count_text(technician.recus));
    row.set("termines", count_text(technician.termines));
    row.set("livres", count_text(technician.livres));
    row.set("en_cours", count_text(technician.en_cours));
    row.set("encaisse", core::format_amount(technician.encaisse));
    row.set("facture", core::format_amount(technician.facture));
    row.set("du", core::format_amount(technician.du));
    return row;
}

/// The repairs per status, as the chart and its table show them.
Values breakdown_value(const std::vector<stats_service::StatusCount>& breakdown)
{
    Values rows = list_value();
    for (const stats_service::StatusCount& entry : breakdown) {
        Values row;
        row.set("status", entry.status);
        row.set("count", count_text(entry.count));
        append(rows, std::move(row));
    }
    return rows;
}

} // namespace

Values DashboardPage::to_data() const
{
    Values data;
    data.set("title", "Tableau de bord");
    data.set("currency", currencies.label(boutique_id));
    data["stats"] = stats_value(stats);
    data["revenue"] = revenue_value(revenue);
    data["recent_repairs"] = repair_rows(recent_repairs, people, can_see_pii);
    data["status_breakdown"] = breakdown_value(status_breakdown);
    data.set("is_admin_global", is_admin_global);
    data["consolidated"] = consolidated ? consolidated_value(*consolidated, currencies) : Values{false};
    Values rows = list_value();
    if (technicians)
        for (const stats_service::TechnicianRow& technician : *technicians)
            append(rows, technician_row(technician));
    data["technicians"] = technicians ? std::move(rows) : Values{false};
    data.set("show_technicians", technicians.has_value());
    data.set("tech_days", std::to_string(tech_days));
    data["tech_periods"] = day_choices(TECHNICIAN_PERIODS, tech_days);
    // The flattened manifest of a newer version (the state file only, no network), or an empty object.
    data["update_info"] = update_info_value(update_service::update_available());
    return data;
}

Values search_results_data(const std::vector<search_service::SearchHit>& hits, const std::string& query)
{
    Values data;
    Values rows = list_value();
    for (const search_service::SearchHit& hit : hits) {
        Values row;
        row.set("entity", hit.entity);
        row.set("icon", hit.icon);
        row.set("title", hit.title);
        row.set("subtitle", hit.subtitle);
        row.set("url", hit.url);
        append(rows, std::move(row));
    }
    data["hits"] = std::move(rows);
    data.set("has_hits", !hits.empty());
    data.set("searched", core::utf8_length(core::trim(query)) >= search_service::MIN_QUERY_CHARACTERS);
    data.set("query", query);
    return data;
}

} // namespace web
