#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/session.h"
#include "services/stats_service.h"
#include "support/database.h"
#include "support/dated_rows.h"
#include "support/values.h"
#include "support/workshop_rows.h"

using support::at;
using namespace std::chrono_literals;

namespace {

/// A Tuesday morning: the week began yesterday, Monday 14 December 2026 at 00:00 UTC.
const core::DateTime TUESDAY = at("2026-12-15 10:00:00");

/// A workshop with one client per shop given and a counter of references.
class StatsService : public ::testing::Test {
protected:
    std::int64_t repair(support::RepairRow row, support::RepairExtras extras = {})
    {
        if (row.client_id == 0)
            row.client_id = client_of(row.boutique_id);
        row.reference = "ORV-" + std::to_string(++m_references);
        if (!extras.created_at)
            extras.created_at = TUESDAY - 24h * 3;
        return support::add_repair(row, extras);
    }

    std::int64_t invoice(std::int64_t repair_id, support::InvoiceRow row, support::InvoiceDates dates = {})
    {
        row.repair_id = repair_id;
        row.client_id = m_client;
        row.reference = "FAC-" + std::to_string(++m_references);
        if (!dates.created_at)
            dates.created_at = TUESDAY - 24h;
        if (!dates.paid_at)
            dates.paid_at = dates.created_at;
        return support::add_invoice(row, dates);
    }

    std::int64_t client_of(std::optional<std::int64_t> boutique_id)
    {
        m_client = support::create_client("Koné", "0707070707", boutique_id).id;
        return m_client;
    }

    static stats_service::DashboardStats dashboard(std::optional<std::int64_t> shop, core::DateTime now = TUESDAY)
    {
        db::Session session;
        return stats_service::dashboard_stats(session, shop, now);
    }

    static stats_service::RevenueStats revenue(std::optional<std::int64_t> shop, int days = 30)
    {
        db::Session session;
        return stats_service::revenue_stats(session, days, shop, TUESDAY);
    }

    static std::vector<stats_service::TechnicianRow> technicians(std::optional<std::int64_t> shop = std::nullopt,
        int days = 30)
    {
        db::Session session;
        return stats_service::technician_stats(session, days, shop, TUESDAY);
    }

    support::TestDatabase m_database;
    std::int64_t m_client = 0;
    int m_references = 0;
};

} // namespace

TEST(StatsPeriods, TodayAndThisWeekStartAtMidnightUtcAndOnMonday)
{
    struct Case {
        const char* now;
        const char* day;
        const char* week;
    };
    const Case cases[] = {
        {"2026-12-15 10:00:00", "2026-12-15 00:00:00", "2026-12-14 00:00:00"},  // Tuesday
        {"2026-12-14 00:00:00", "2026-12-14 00:00:00", "2026-12-14 00:00:00"},  // Monday, midnight
        {"2026-12-13 23:59:59", "2026-12-13 00:00:00", "2026-12-07 00:00:00"},  // Sunday, last second
        {"2027-01-01 12:00:00", "2027-01-01 00:00:00", "2026-12-28 00:00:00"},  // a week across the year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(stats_service::start_of_day(at(c.now)), at(c.day));
        EXPECT_EQ(stats_service::start_of_week(at(c.now)), at(c.week));
    }
}

TEST_F(StatsService, DeliveredTodayAndThisWeekCountFromMidnightUtcAndMonday)
{
    struct Case {
        const char* name;
        const char* now;
        const char* completed_at;
        const char* status;
        std::int64_t today;
        std::int64_t week;
    };
    const Case cases[] = {
        {"yesterday 23:59, in this week", "2026-12-15 10:00:00", "2026-12-14 23:59:00", "livré", 0, 1},
        {"today 00:00 exactly", "2026-12-15 10:00:00", "2026-12-15 00:00:00", "livré", 1, 1},
        {"Sunday 23:59 seen on Monday", "2026-12-14 00:05:00", "2026-12-13 23:59:00", "livré", 0, 0},
        {"Monday 00:00 seen on Monday", "2026-12-14 00:05:00", "2026-12-14 00:00:00", "livré", 1, 1},
        {"ready, not delivered", "2026-12-15 10:00:00", "2026-12-15 09:00:00", "prêt", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t shop = support::add_boutique(c.name).id;  // a shop per case keeps the cases apart
        repair({.boutique_id = shop, .status = c.status}, {.completed_at = at(c.completed_at)});
        const stats_service::DashboardStats stats = dashboard(shop, at(c.now));
        EXPECT_EQ(stats.completed_today, c.today);
        EXPECT_EQ(stats.completed_week, c.week);
    }
}

TEST_F(StatsService, CountersOfAShopLeaveOutTheOtherShopsButNotStockNorInvoices)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    support::create_client("Sans boutique", "0101010101");
    for (const char* status : {"reçu", "diagnostic", "en_attente_pièces", "en_cours", "prêt", "livré", "devis"})
        repair({.boutique_id = plateau, .status = status});
    const std::int64_t elsewhere = repair({.boutique_id = cocody, .status = "prêt"});
    invoice(elsewhere, {.total_amount = 10000, .status = "unpaid"});
    support::add_component({.reference = "ECR-1", .name = "Écran", .quantity = 0});
    support::add_component({.reference = "BAT-1", .name = "Batterie", .quantity = 4});

    const stats_service::DashboardStats shop = dashboard(plateau);
    EXPECT_EQ(shop.total_clients, 7);  // one per repair of the shop; neither the shared client nor Cocody's
    EXPECT_EQ(shop.total_repairs, 7);
    EXPECT_EQ(shop.active_repairs, 4);
    EXPECT_EQ(shop.ready_repairs, 1);
    EXPECT_EQ(shop.low_stock_components, 1);
    EXPECT_EQ(shop.unpaid_invoices, 1);  // an invoice of Cocody: invoices count for the whole installation

    const stats_service::DashboardStats everything = dashboard(std::nullopt);
    EXPECT_EQ(everything.total_clients, 9);
    EXPECT_EQ(everything.total_repairs, 8);
    EXPECT_EQ(everything.ready_repairs, 2);
}

TEST_F(StatsService, RevenueIsDatedByTheInvoiceAndTechniciansCashByThePayment)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t technician = support::create_user("yao", "technicien", "motdepasse1", plateau).id;
    // Invoiced 40 days ago, paid yesterday: outside the revenue panel's 30 days, in the technician's cash.
    const std::int64_t old = repair({.boutique_id = plateau, .status = "livré"},
        {.technician_id = technician, .created_at = TUESDAY - 24h * 45, .completed_at = TUESDAY - 24h * 40});
    invoice(old, {.total_amount = 50000, .paid_amount = 50000, .status = "paid"},
        {.created_at = TUESDAY - 24h * 40, .paid_at = TUESDAY - 24h});
    const std::int64_t recent = repair({.boutique_id = plateau, .status = "prêt"}, {.technician_id = technician});
    invoice(recent, {.total_amount = 20000, .paid_amount = 5000, .status = "partial"},
        {.created_at = TUESDAY - 24h * 2, .paid_at = TUESDAY - 24h * 2});
    const std::int64_t cancelled = repair({.boutique_id = plateau, .status = "annulé"});
    invoice(cancelled, {.total_amount = 9000, .status = "cancelled"}, {.created_at = TUESDAY - 24h});

    const stats_service::RevenueStats panel = revenue(plateau);
    EXPECT_DOUBLE_EQ(panel.invoiced_period, 20000);
    EXPECT_DOUBLE_EQ(panel.received_period, 5000);
    EXPECT_DOUBLE_EQ(panel.pending_total, 15000);
    EXPECT_EQ(panel.period_days, 30);
    EXPECT_DOUBLE_EQ(revenue(plateau, 60).received_period, 55000);

    const std::vector<stats_service::TechnicianRow> rows = technicians(plateau);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().technician_id, technician);
    EXPECT_DOUBLE_EQ(rows.front().encaisse, 55000);  // both payments fall in the last 30 days
    EXPECT_DOUBLE_EQ(rows.front().facture, 20000);   // only the invoice created in the period
    EXPECT_DOUBLE_EQ(rows.front().du, 15000);
}

TEST_F(StatsService, ARevenuePanelOfAShopSumsOnlyTheInvoicesOfItsRepairs)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    invoice(repair({.boutique_id = plateau, .status = "livré"}), {.total_amount = 30000, .paid_amount = 30000,
                                                                       .status = "paid"});
    invoice(repair({.boutique_id = cocody, .status = "prêt"}), {.total_amount = 8000, .status = "unpaid"});
    invoice(repair({.status = "prêt"}), {.total_amount = 1000, .paid_amount = 400, .status = "partial"});

    EXPECT_DOUBLE_EQ(revenue(plateau).invoiced_period, 30000);
    EXPECT_DOUBLE_EQ(revenue(plateau).pending_total, 0);
    EXPECT_DOUBLE_EQ(revenue(cocody).pending_total, 8000);
    const stats_service::RevenueStats everything = revenue(std::nullopt);
    EXPECT_DOUBLE_EQ(everything.invoiced_period, 39000);
    EXPECT_DOUBLE_EQ(everything.received_period, 30400);
    EXPECT_DOUBLE_EQ(everything.pending_total, 8600);
}

TEST_F(StatsService, ConsolidatedRowsAreTheActiveShopsAndAddUpToTheTotals)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    const std::int64_t closed = support::add_boutique("Fermée").id;
    {
        db::Session session;
        session.prepare("UPDATE boutiques SET actif = 0 WHERE id = " + std::to_string(closed)).exec();
    }
    invoice(repair({.boutique_id = plateau, .status = "livré"}), {.total_amount = 30000, .paid_amount = 30000,
                                                                       .status = "paid"});
    invoice(repair({.boutique_id = cocody, .status = "prêt"}), {.total_amount = 8000, .paid_amount = 3000,
                                                                     .status = "partial"});
    repair({.boutique_id = cocody, .status = "en_cours"});
    invoice(repair({.boutique_id = closed, .status = "prêt"}), {.total_amount = 99000, .paid_amount = 99000,
                                                                     .status = "paid"});
    repair({.status = "en_cours"});  // of no shop: in no row

    db::Session session;
    const stats_service::ConsolidatedStats consolidated = stats_service::consolidated_stats(session, TUESDAY);
    ASSERT_EQ(consolidated.boutiques.size(), 2U);
    const stats_service::ShopFigures& first = consolidated.boutiques[0];
    const stats_service::ShopFigures& second = consolidated.boutiques[1];
    EXPECT_EQ(first.nom, "Plateau");  // storage order
    EXPECT_EQ(second.nom, "Cocody");
    EXPECT_EQ(first.ville, "");
    EXPECT_DOUBLE_EQ(first.ca_30j, 30000);
    EXPECT_DOUBLE_EQ(second.ca_30j, 3000);
    EXPECT_DOUBLE_EQ(consolidated.total_ca_30j, first.ca_30j + second.ca_30j);
    EXPECT_DOUBLE_EQ(consolidated.total_pending, 5000);
    EXPECT_EQ(second.active_repairs, 1);
    EXPECT_EQ(second.ready_repairs, 1);
    EXPECT_EQ(consolidated.total_active_repairs, 1);
    EXPECT_EQ(consolidated.total_ready, 1);
    EXPECT_EQ(consolidated.total_clients, 3);
}

TEST_F(StatsService, TechniciansAreOrderedAndTheRepairsOfNobodyMakeTheLastRow)
{
    const std::int64_t shop = support::add_boutique("Plateau").id;
    const std::int64_t awa = support::create_user("awa", "technicien", "motdepasse1", shop).id;
    const std::int64_t ibrahim = support::create_user("ibrahim", "technicien", "motdepasse1", shop).id;
    support::create_user("idle", "technicien", "motdepasse1", shop);  // nothing in the period: no row
    {
        db::Session session;
        session.prepare("UPDATE users SET prenom = 'Awa', nom = 'Koné' WHERE id = " + std::to_string(awa)).exec();
        session.prepare("UPDATE users SET nom = 'Bamba' WHERE id = " + std::to_string(ibrahim)).exec();
    }
    // Nobody's repair with a payment this month: the largest cash, still listed after every technician.
    invoice(repair({.boutique_id = shop, .status = "livré"}, {.completed_at = TUESDAY - 24h}),
        {.total_amount = 90000, .paid_amount = 90000, .status = "paid"});
    const std::int64_t finished =
        repair({.boutique_id = shop, .status = "livré"}, {.technician_id = ibrahim, .completed_at = TUESDAY - 24h});
    invoice(finished, {.total_amount = 20000, .paid_amount = 20000, .status = "paid"});
    repair({.boutique_id = shop, .status = "prêt"}, {.technician_id = awa, .completed_at = TUESDAY - 48h});
    repair({.boutique_id = shop, .status = "en_cours"}, {.technician_id = awa, .created_at = TUESDAY - 24h * 200});

    const std::vector<stats_service::TechnicianRow> rows = technicians();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].nom, "Bamba");  // the most money received
    EXPECT_EQ(rows[1].nom, "Awa Koné");
    EXPECT_EQ(rows[1].recus, 1);      // the old repair was received before the period
    EXPECT_EQ(rows[1].termines, 1);
    EXPECT_EQ(rows[1].livres, 0);
    EXPECT_EQ(rows[1].en_cours, 1);
    EXPECT_EQ(rows[2].nom, "Non assigné");
    EXPECT_FALSE(rows[2].assigne);
    EXPECT_FALSE(rows[2].technician_id.has_value());
    EXPECT_DOUBLE_EQ(rows[2].encaisse, 90000);
    EXPECT_EQ(rows[2].livres, 1);

    // The table's totals match the dashboard's.
    std::int64_t active = 0;
    for (const stats_service::TechnicianRow& row : rows)
        active += row.en_cours;
    EXPECT_EQ(active, dashboard(shop).active_repairs);
}

TEST_F(StatsService, StatusBreakdownCountsOnlyTheStatusesThatOccurInWorkflowOrder)
{
    const std::int64_t shop = support::add_boutique("Plateau").id;
    for (const char* status : {"livré", "reçu", "livré", "prêt"})
        repair({.boutique_id = shop, .status = status});
    repair({.status = "annulé"});
    db::Session session;
    const std::vector<stats_service::StatusCount> breakdown = stats_service::repair_status_breakdown(session, shop);
    ASSERT_EQ(breakdown.size(), 3U);
    EXPECT_EQ(breakdown[0].status, "reçu");
    EXPECT_EQ(breakdown[1].status, "prêt");
    EXPECT_EQ(breakdown[2].status, "livré");
    EXPECT_EQ(breakdown[2].count, 2);
    EXPECT_EQ(stats_service::repair_status_breakdown(session).size(), 4U);
}
