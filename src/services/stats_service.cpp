#include "services/stats_service.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <span>
#include <string_view>
#include <tuple>

#include "core/text.h"
#include "core/vocabulary.h"
#include "db/session.h"
#include "db/values.h"
#include "records/invoice_dues.h"
#include "services/user_service.h"

namespace stats_service {

namespace {

/// The statuses of a repair on the bench.
constexpr std::string_view ACTIVE_STATUSES[] = {"reçu", "diagnostic", "en_attente_pièces", "en_cours"};
/// The statuses of an invoice still awaiting money.
constexpr std::string_view UNPAID_STATUSES[] = {"unpaid", "partial"};

/// "('a', 'b')": constant codes (never input) as the list of an SQL "IN".
std::string sql_list(std::span<const std::string_view> codes)
{
    std::string list;
    for (const std::string_view code : codes)
        list += (list.empty() ? "('" : ", '") + std::string(code) + "'";
    return list + ")";
}
constexpr std::string_view NOBODY = "Non assigné";

core::DateTime days_before(core::DateTime now, int days)
{
    return now - std::chrono::hours(24) * days;
}

/// " AND {column} = :boutique_id" when a shop is given: the shop condition of a query.
std::string shop_condition(const ShopId& boutique_id, std::string_view column)
{
    return boutique_id ? " AND " + std::string(column) + " = :boutique_id" : std::string();
}

void bind_shop(SQLite::Statement& query, const ShopId& boutique_id)
{
    if (boutique_id)
        db::bind(query, ":boutique_id", *boutique_id);
}

std::int64_t single_count(SQLite::Statement& query)
{
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::int64_t active_clients(db::Session& session, const ShopId& boutique_id)
{
    SQLite::Statement query =
        session.prepare("SELECT COUNT(*) FROM clients WHERE actif = 1" + shop_condition(boutique_id, "boutique_id"));
    bind_shop(query, boutique_id);
    return single_count(query);
}

/// The counters that come from the number of repairs per status.
void add_status_counts(DashboardStats& stats, const std::vector<StatusCount>& breakdown)
{
    for (const StatusCount& row : breakdown) {
        stats.total_repairs += row.count;
        if (std::find(std::begin(ACTIVE_STATUSES), std::end(ACTIVE_STATUSES), row.status) != std::end(ACTIVE_STATUSES))
            stats.active_repairs += row.count;
        else if (row.status == "prêt")
            stats.ready_repairs += row.count;
    }
}

/// Delivered since the start of the week, and of those since the start of the day, in one pass of the index.
void add_completed_counts(db::Session& session, DashboardStats& stats, const ShopId& boutique_id,
    core::DateTime now)
{
    SQLite::Statement query = session.prepare(
        "SELECT COUNT(*), coalesce(SUM(completed_at >= :today), 0) FROM repairs WHERE status = 'livré' AND "
        "completed_at >= :week" + shop_condition(boutique_id, "boutique_id"));
    db::bind(query, ":today", start_of_day(now));
    db::bind(query, ":week", start_of_week(now));
    bind_shop(query, boutique_id);
    query.executeStep();
    stats.completed_week = query.getColumn(0).getInt64();
    stats.completed_today = query.getColumn(1).getInt64();
}

std::int64_t count_of(db::Session& session, std::string_view sql)
{
    SQLite::Statement query = session.prepare(sql);
    return single_count(query);
}

/// The repair of an invoice "i", for its shop and technician only: read from the index that holds just those.
/// CROSS JOIN keeps the invoices as the outer loop: the planner would otherwise walk every repair of a shop and
/// look its invoice up, where the invoices of the period (or the unpaid ones) are far fewer.
constexpr std::string_view INVOICE_REPAIR =
    " CROSS JOIN repairs AS r INDEXED BY ix_repairs_assignment ON r.id = i.repair_id";

/// The invoices of the shop's repairs, or every invoice.
std::string invoices_of(const ShopId& boutique_id)
{
    if (!boutique_id)
        return " FROM invoices AS i WHERE 1";
    return " FROM invoices AS i" + std::string(INVOICE_REPAIR) + " WHERE r.boutique_id = :boutique_id";
}

/// What remains due, from the running totals of the invoices' dues.
constexpr std::string_view DUE = records::INVOICE_DUES_SUM;

double pending_total(db::Session& session, const ShopId& boutique_id)
{
    SQLite::Statement query = session.prepare(
        "SELECT " + std::string(DUE) + " FROM invoice_dues WHERE 1" + shop_condition(boutique_id, "boutique_id"));
    bind_shop(query, boutique_id);
    query.executeStep();
    return query.getColumn(0).getDouble();
}

/// What was paid on the invoices created since the cutoff, cancelled ones aside, per shop of their repair: one
/// pass over the period's invoices, where a query per shop would walk them all once per shop to keep a third.
std::map<std::int64_t, double> received_by_shop(db::Session& session, core::DateTime cutoff)
{
    SQLite::Statement query = session.prepare("SELECT r.boutique_id, total(i.paid_amount) FROM invoices AS i"
        + std::string(INVOICE_REPAIR) + " WHERE i.created_at >= :cutoff AND i.status <> 'cancelled' "
        "AND r.boutique_id IS NOT NULL GROUP BY r.boutique_id");
    db::bind(query, ":cutoff", cutoff);
    std::map<std::int64_t, double> totals;
    while (query.executeStep())
        totals.emplace(query.getColumn(0).getInt64(), query.getColumn(1).getDouble());
    return totals;
}

std::map<std::int64_t, double> dues_by_shop(db::Session& session)
{
    SQLite::Statement query = session.prepare(
        "SELECT boutique_id, " + std::string(DUE) + " FROM invoice_dues WHERE boutique_id <> 0 GROUP BY boutique_id");
    std::map<std::int64_t, double> dues;
    while (query.executeStep())
        dues.emplace(query.getColumn(0).getInt64(), query.getColumn(1).getDouble());
    return dues;
}

// ---- Technicians: each measure is one query grouped by the repairs' technician, merged here by group.

using Groups = std::map<std::optional<std::int64_t>, TechnicianRow>;

/// Runs a query whose first column is the technician and whose other columns go into the group's row.
template <class Store>
void merge_groups(db::Session& session, Groups& groups, const std::string& sql, const ShopId& boutique_id,
    core::DateTime cutoff, Store store)
{
    SQLite::Statement query = session.prepare(sql);
    if (sql.find(":cutoff") != std::string::npos)
        db::bind(query, ":cutoff", cutoff);
    bind_shop(query, boutique_id);
    while (query.executeStep()) {
        const std::optional<std::int64_t> technician = db::read_optional_int(query.getColumn(0));
        TechnicianRow& row = groups[technician];
        row.technician_id = technician;
        store(row, query);
    }
}

Groups technician_groups(db::Session& session, int days, const ShopId& boutique_id, core::DateTime now)
{
    const core::DateTime cutoff = days_before(now, days);
    const std::string shop = shop_condition(boutique_id, "r.boutique_id");
    const std::string paid_invoices = " CROSS JOIN invoices AS i INDEXED BY ix_invoices_payment_lookup ON i.id = "
                                      "p.invoice_id" + std::string(INVOICE_REPAIR)
        + " WHERE p.created_at >= :cutoff AND i.status <> 'cancelled'";
    const std::string invoices = " FROM invoices AS i" + std::string(INVOICE_REPAIR) + " WHERE ";
    // "+" keeps the planner off the technician index, whose walk would read every repair to spare a small sort.
    const std::string by_technician = " GROUP BY +r.technician_id";
    Groups groups;
    merge_groups(session, groups,
        "SELECT r.technician_id, COUNT(*) FROM repairs AS r WHERE r.created_at >= :cutoff" + shop + by_technician,
        boutique_id, cutoff, [](TechnicianRow& row, SQLite::Statement& q) { row.recus = q.getColumn(1).getInt64(); });
    merge_groups(session, groups,
        "SELECT r.technician_id, COUNT(*), SUM(r.status = 'livré') FROM repairs AS r WHERE r.status IN ('prêt', "
        "'livré') AND r.completed_at >= :cutoff" + shop + by_technician,
        boutique_id, cutoff, [](TechnicianRow& row, SQLite::Statement& q) {
            row.termines = q.getColumn(1).getInt64();
            row.livres = q.getColumn(2).getInt64();
        });
    merge_groups(session, groups,
        "SELECT nullif(technician_id, 0), SUM(repairs) FROM repair_counts WHERE status IN " +
            sql_list(ACTIVE_STATUSES) + shop_condition(boutique_id, "boutique_id") +
            " GROUP BY technician_id HAVING SUM(repairs) <> 0",
        boutique_id, cutoff,
        [](TechnicianRow& row, SQLite::Statement& q) { row.en_cours = q.getColumn(1).getInt64(); });
    merge_groups(session, groups,
        "SELECT r.technician_id, total(p.amount) FROM payments AS p" + paid_invoices + shop + by_technician,
        boutique_id, cutoff,
        [](TechnicianRow& row, SQLite::Statement& q) { row.encaisse = q.getColumn(1).getDouble(); });
    merge_groups(session, groups,
        "SELECT r.technician_id, total(i.total_amount)" + invoices +
            "i.created_at >= :cutoff AND i.status <> 'cancelled'" + shop + by_technician,
        boutique_id, cutoff,
        [](TechnicianRow& row, SQLite::Statement& q) { row.facture = q.getColumn(1).getDouble(); });
    merge_groups(session, groups,
        "SELECT nullif(technician_id, 0), " + std::string(DUE) + " FROM invoice_dues WHERE 1"
            + shop_condition(boutique_id, "boutique_id") + " GROUP BY technician_id",
        boutique_id, cutoff, [](TechnicianRow& row, SQLite::Statement& q) { row.du = q.getColumn(1).getDouble(); });
    return groups;
}

bool has_figures(const TechnicianRow& row)
{
    return row.recus != 0 || row.termines != 0 || row.livres != 0 || row.en_cours != 0 || row.encaisse != 0.0 ||
           row.facture != 0.0 || row.du != 0.0;
}

/// First name and surname when there is a first name, else the surname, else the user name.
std::string technician_name(const records::User& user)
{
    const std::string first = user.prenom.value_or("");
    if (!first.empty())
        return core::trim(first + " " + user.nom.value_or(""));
    if (user.nom && !user.nom->empty())
        return *user.nom;
    return user.username;
}

void name_rows(db::Session& session, std::vector<TechnicianRow>& rows)
{
    std::map<std::int64_t, std::string> names;
    for (const records::User& user : user_service::list_users(session))
        names.emplace(user.id, technician_name(user));
    for (TechnicianRow& row : rows) {
        row.assigne = row.technician_id.has_value();
        const auto name = row.technician_id ? names.find(*row.technician_id) : names.end();
        row.nom = name == names.end() ? std::string(NOBODY) : name->second;
    }
}

struct ActiveShop {
    std::int64_t id = 0;
    std::string nom;
    std::string ville;
};

std::vector<ActiveShop> active_shops(db::Session& session)
{
    SQLite::Statement query = session.prepare("SELECT id, nom, ville FROM boutiques WHERE actif = 1 ORDER BY id");
    std::vector<ActiveShop> shops;
    while (query.executeStep())
        shops.push_back({query.getColumn(0).getInt64(), db::read_text(query.getColumn(1)),
            db::read_text(query.getColumn(2))});
    return shops;
}

std::size_t workflow_position(const std::string& status)
{
    const auto found = std::find(std::begin(core::REPAIR_STATUSES), std::end(core::REPAIR_STATUSES), status);
    return static_cast<std::size_t>(std::distance(std::begin(core::REPAIR_STATUSES), found));
}

} // namespace

core::DateTime start_of_day(core::DateTime now)
{
    return std::chrono::floor<std::chrono::days>(now);
}

core::DateTime start_of_week(core::DateTime now)
{
    const std::chrono::sys_days today = std::chrono::floor<std::chrono::days>(now);
    // weekday - Monday is the number of days since the Monday before, 0 to 6, whatever the weekday numbering.
    return today - (std::chrono::weekday(today) - std::chrono::Monday);
}

DashboardStats dashboard_stats(db::Session& session, ShopId boutique_id, core::DateTime now)
{
    return dashboard_stats(session, boutique_id, now, repair_status_breakdown(session, boutique_id));
}

DashboardStats dashboard_stats(db::Session& session, ShopId boutique_id, core::DateTime now,
    const std::vector<StatusCount>& breakdown)
{
    DashboardStats stats;
    stats.total_clients = active_clients(session, boutique_id);
    add_status_counts(stats, breakdown);
    add_completed_counts(session, stats, boutique_id, now);
    stats.low_stock_components =
        count_of(session, "SELECT COUNT(*) FROM components WHERE actif = 1 AND quantity <= stock_alert_threshold");
    stats.unpaid_invoices =
        count_of(session, "SELECT COUNT(*) FROM invoices WHERE status IN " + sql_list(UNPAID_STATUSES));
    return stats;
}

RevenueStats revenue_stats(db::Session& session, int days, ShopId boutique_id, core::DateTime now)
{
    SQLite::Statement query = session.prepare("SELECT total(i.total_amount), total(i.paid_amount)" +
        invoices_of(boutique_id) + " AND i.created_at >= :cutoff AND i.status <> 'cancelled'");
    db::bind(query, ":cutoff", days_before(now, days));
    bind_shop(query, boutique_id);
    query.executeStep();
    return RevenueStats{.invoiced_period = query.getColumn(0).getDouble(),
        .received_period = query.getColumn(1).getDouble(),
        .pending_total = pending_total(session, boutique_id),
        .period_days = days};
}

ConsolidatedStats consolidated_stats(db::Session& session, core::DateTime now)
{
    const std::map<std::int64_t, double> received = received_by_shop(session, days_before(now, DEFAULT_DAYS));
    const std::map<std::int64_t, double> pending = dues_by_shop(session);
    const auto figure = [](const std::map<std::int64_t, double>& totals, std::int64_t shop) {
        const auto found = totals.find(shop);
        return found == totals.end() ? 0.0 : found->second;
    };
    ConsolidatedStats consolidated;
    for (ActiveShop& shop : active_shops(session)) {
        DashboardStats counts;
        counts.total_clients = active_clients(session, shop.id);
        add_status_counts(counts, repair_status_breakdown(session, shop.id));
        consolidated.boutiques.push_back({.id = shop.id, .nom = std::move(shop.nom), .ville = std::move(shop.ville),
            .active_repairs = counts.active_repairs, .ready_repairs = counts.ready_repairs,
            .total_clients = counts.total_clients, .ca_30j = figure(received, shop.id),
            .pending = figure(pending, shop.id)});
    }
    for (const ShopFigures& row : consolidated.boutiques) {
        consolidated.total_active_repairs += row.active_repairs;
        consolidated.total_ready += row.ready_repairs;
        consolidated.total_clients += row.total_clients;
        consolidated.total_ca_30j += row.ca_30j;
        consolidated.total_pending += row.pending;
    }
    return consolidated;
}

std::vector<StatusCount> repair_status_breakdown(db::Session& session, ShopId boutique_id)
{
    // From the running counts of the repairs (records/repair_counts.cpp).
    SQLite::Statement query = session.prepare("SELECT status, SUM(repairs) FROM repair_counts WHERE 1" +
        shop_condition(boutique_id, "boutique_id") + " GROUP BY status HAVING SUM(repairs) <> 0");
    bind_shop(query, boutique_id);
    std::vector<StatusCount> breakdown;
    while (query.executeStep())
        breakdown.push_back({db::read_text(query.getColumn(0)), query.getColumn(1).getInt64()});
    std::stable_sort(breakdown.begin(), breakdown.end(), [](const StatusCount& a, const StatusCount& b) {
        return workflow_position(a.status) < workflow_position(b.status);
    });
    return breakdown;
}

std::vector<TechnicianRow> technician_stats(db::Session& session, int days, ShopId boutique_id, core::DateTime now)
{
    std::vector<TechnicianRow> rows;
    for (auto& [technician, row] : technician_groups(session, days, boutique_id, now))
        if (has_figures(row))
            rows.push_back(std::move(row));
    name_rows(session, rows);
    std::stable_sort(rows.begin(), rows.end(), [](const TechnicianRow& a, const TechnicianRow& b) {
        return std::tie(a.assigne, a.encaisse, a.termines) > std::tie(b.assigne, b.encaisse, b.termines);
    });
    return rows;
}

} // namespace stats_service
