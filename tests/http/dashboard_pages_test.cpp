/*
 * Drives the dashboard page through signed-in HTTP clients and checks which panels, counters and
 * amounts each role and shop sees. The fixture serves only the sign-in and dashboard routes. Each
 * call to its repair helper creates one client and one repair and, when an amount is given, one
 * invoice, numbering all of them from a shared counter so a test can name the rows it made. The
 * section helper cuts one panel out of the page by the id of its title, so amount checks look only
 * inside that panel.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "support/dated_rows.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_dashboard.h"

using ::testing::HasSubstr;
using ::testing::Not;
using support::HttpClient;
using namespace std::chrono_literals;

namespace {

// Application with only the sign-in and dashboard routes registered, handed to the base fixture by
// the constructor below.
server::Application dashboard_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_dashboard_routes});
}

class DashboardPages : public admin_test::AdminServer {
protected:
    DashboardPages() : AdminServer(dashboard_application) {}

    /// A repair of that shop, for a client of that shop, with its invoice when an amount is given: the whole
    /// amount paid at `paid_at` for a delivered repair, nothing for another.
    std::int64_t repair(std::optional<std::int64_t> shop, const std::string& status,
        std::optional<std::int64_t> technician = std::nullopt, double invoiced = 0.0,
        std::optional<core::DateTime> invoiced_at = std::nullopt, std::optional<core::DateTime> paid_at = std::nullopt)
    {
        // m_rows is incremented before use, so the first call makes Client 1 and ORV-D1; the first
        // test relies on this to find its third repair as ORV-D3.
        const std::int64_t client = support::create_client("Client " + std::to_string(++m_rows), "0700000000", shop).id;
        // Only a delivered repair gets a completion time, set to now, which is what lets it count
        // as delivered today and this week.
        const std::int64_t repair_id = support::add_repair(
            {.client_id = client, .reference = "ORV-D" + std::to_string(m_rows), .boutique_id = shop, .status = status},
            {.technician_id = technician,
                .completed_at = status == "livré" ? std::optional(core::now_utc()) : std::nullopt});
        // An amount of zero or less writes no invoice, so passing 0 gives a repair with no money
        // attached.
        if (invoiced > 0) {
            // A delivered repair's invoice is fully paid with status paid; any other status leaves
            // the whole amount unpaid and still due.
            const bool paid = status == "livré";
            support::add_invoice({.repair_id = repair_id, .client_id = client,
                                     .reference = "FAC-D" + std::to_string(m_rows), .total_amount = invoiced,
                                     .paid_amount = paid ? invoiced : 0.0, .status = paid ? "paid" : "unpaid"},
                {.created_at = invoiced_at, .paid_at = paid_at});
        }
        return repair_id;
    }

    /// The text between the element with that id and the end of its section.
    static std::string section(const std::string& body, const std::string& id)
    {
        // Matches the id attribute rather than the visible title, so the returned text starts at
        // the heading element.
        const std::size_t start = body.find("id=\"" + id + "\"");
        // An absent panel gives an empty string, on which every HasSubstr fails and every
        // Not(HasSubstr) passes.
        if (start == std::string::npos)
            return {};
        // If no closing section tag follows, find gives npos, substr clamps the length, and the
        // rest of the page is returned.
        return body.substr(start, body.find("</section>", start) - start);
    }

    // A new fixture is built for each test, so the counter starts at zero every time.
    int m_rows = 0;
};

} // namespace

TEST_F(DashboardPages, AShopUserSeesTheCountersAndMoneyOfItsShopOnly)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    // Plateau gets an unpaid 20 000 invoice on the ready repair and a paid 15 000 on the delivered
    // one; Cocody gets no invoice on its first repair and a paid 77 000 on its second.
    repair(plateau, "en_cours");
    repair(plateau, "prêt", std::nullopt, 20000);
    repair(plateau, "livré", std::nullopt, 15000);
    repair(cocody, "en_cours", std::nullopt, 0);
    repair(cocody, "livré", std::nullopt, 77000);

    // A secretary attached to Plateau sees only Plateau's money and repairs, and neither the shops
    // table nor the technicians table.
    HttpClient secretary = sign_in("secretariat", plateau);
    const std::string body = secretary.get("/dashboard").body;
    const std::string revenue = section(body, "revenue-title");
    EXPECT_THAT(revenue, HasSubstr("35 000 FCFA"));  // invoiced: Plateau's two invoices
    EXPECT_THAT(revenue, HasSubstr("15 000 FCFA"));  // received
    EXPECT_THAT(revenue, HasSubstr("20 000 FCFA"));  // still due
    EXPECT_THAT(revenue, Not(HasSubstr("77 000")));
    EXPECT_THAT(body, HasSubstr("ORV-D3"));
    EXPECT_THAT(body, Not(HasSubstr("ORV-D5")));       // another shop's repair is not among the newest
    EXPECT_THAT(body, Not(HasSubstr("id=\"shops-title\"")));
    EXPECT_THAT(body, Not(HasSubstr("id=\"technicians-title\"")));
    // The ready counter links to the repair list filtered on that status, with the accented value
    // percent-encoded as UTF-8.
    EXPECT_TRUE(has_markup(body, "href=\"/repairs?status_filter=pr%C3%AAt\""));

    // Signed in without a shop, the administrator sees both shops: invoiced 35 000 + 77 000 = 112
    // 000, received 15 000 + 77 000 = 92 000.
    HttpClient owner = sign_in("admin");
    const std::string everything = section(owner.get("/dashboard").body, "revenue-title");
    EXPECT_THAT(everything, HasSubstr("112 000 FCFA"));
    EXPECT_THAT(everything, HasSubstr("92 000 FCFA"));
}

TEST_F(DashboardPages, TheOwnerSeesOneRowPerActiveShopWithTotals)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    repair(plateau, "livré", std::nullopt, 30000);
    repair(cocody, "livré", std::nullopt, 12000);
    // This unbilled repair adds no money, so the total row is 30 000 + 12 000.
    repair(cocody, "en_cours");

    HttpClient owner = sign_in("admin");
    const std::string shops = section(owner.get("/dashboard").body, "shops-title");
    EXPECT_THAT(shops, HasSubstr("Plateau"));
    EXPECT_THAT(shops, HasSubstr("30 000 FCFA"));
    EXPECT_THAT(shops, HasSubstr("12 000 FCFA"));
    EXPECT_THAT(shops, HasSubstr("42 000 FCFA"));  // the total of the two rows

    // An administrator attached to a shop gets its technicians, not the shops.
    HttpClient manager = sign_in("admin", plateau);
    const std::string page = manager.get("/dashboard").body;
    EXPECT_THAT(page, Not(HasSubstr("id=\"shops-title\"")));
    EXPECT_THAT(page, HasSubstr("id=\"technicians-title\""));
}

TEST_F(DashboardPages, TheTechnicianPeriodIsSevenThirtyOrNinetyDaysForTheAdministratorsOnly)
{
    struct Case {
        const char* role;
        const char* query;
        bool table;
        const char* current;
    };
    // Only 7, 30 and 90 are accepted; an absent, unlisted or non-numeric value falls back to 30,
    // and roles without the table never see it, even when they pass a valid period.
    const Case cases[] = {
        {"admin", "", true, "30"},
        {"admin", "?tech_days=7", true, "7"},
        {"admin", "?tech_days=90", true, "90"},
        {"admin", "?tech_days=45", true, "30"},
        {"admin", "?tech_days=abc", true, "30"},
        {"technicien", "?tech_days=90", false, ""},
        {"caissier", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + c.query);
        HttpClient user = sign_in(c.role);
        const support::HttpResponse answer = user.get(std::string("/dashboard") + c.query);
        // ASSERT returns from the whole test, so a non-200 answer ends all the remaining cases.
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body.find("id=\"technicians-title\"") != std::string::npos, c.table);
        if (c.table) {
            EXPECT_TRUE(has_markup(answer.body, std::string("href=\"/dashboard?tech_days=") + c.current +
                                                    "\" aria-current=\"page\""));
        }
    }
}

TEST_F(DashboardPages, RepairsOfNobodyWithAPaymentThisMonthMakeTheLastTechnicianRow)
{
    const std::int64_t shop = support::add_boutique("Plateau").id;
    const std::int64_t technician = support::create_user("kouame", "technicien", "motdepasse1", shop).id;
    // Invoiced 40 days ago and paid yesterday: in the technician's cash over 30 days, not in the revenue panel.
    repair(shop, "livré", technician, 64000, core::now_utc() - 24h * 40, core::now_utc() - 24h);
    // The unassigned repair's 99 000 is paid now and exceeds the technician's 64 000, so its last
    // place comes from the ordering rule, not from the amounts.
    repair(shop, "livré", std::nullopt, 99000);

    HttpClient owner = sign_in("admin");
    const std::string body = owner.get("/dashboard").body;
    const std::string table = section(body, "technicians-title");
    // Positions within the table text give the row order.
    const std::size_t named = table.find("kouame");
    const std::size_t nobody = table.find("Non assigné");
    ASSERT_NE(named, std::string::npos);
    ASSERT_NE(nobody, std::string::npos);
    EXPECT_LT(named, nobody);  // after every technician, even with more money received
    EXPECT_THAT(table, HasSubstr("64 000 FCFA"));
    EXPECT_THAT(table, HasSubstr("99 000 FCFA"));
    const std::string revenue = section(body, "revenue-title");
    EXPECT_THAT(revenue, HasSubstr("99 000 FCFA"));
    // 163 000 would be both invoices summed; the older one was invoiced 40 days back, so the
    // revenue panel must leave it out.
    EXPECT_THAT(revenue, Not(HasSubstr("163 000")));
}

TEST_F(DashboardPages, DeliveredTodayCountsInTheCountersAndTheStatusBreakdown)
{
    // Repairs without a shop; the helper marks the two delivered ones as completed now.
    repair(std::nullopt, "livré");
    repair(std::nullopt, "livré");
    repair(std::nullopt, "reçu");
    HttpClient technician = sign_in("technicien");
    const std::string body = technician.get("/dashboard").body;
    // The apostrophe arrives HTML-escaped as &#39;, so the expected text carries the entity.
    EXPECT_THAT(body, HasSubstr("Livrées aujourd&#39;hui : 2 · cette semaine : 2"));
    const std::string breakdown = section(body, "status-title");
    EXPECT_THAT(breakdown, HasSubstr("data-status=\"livré\""));
    EXPECT_THAT(breakdown, HasSubstr("data-status=\"reçu\""));
    // No repair is ready, so that status has no entry in the breakdown.
    EXPECT_THAT(breakdown, Not(HasSubstr("data-status=\"prêt\"")));
}
