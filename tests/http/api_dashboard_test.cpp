/*
 * Checks the dashboard figures through the JSON API as an owner and as a secretary bound to shop
 * A. Each shop gets one client and one repair, and shop B also gets an invoice of 8000. The stats,
 * revenue and repair-status answers are compared as exact JSON text, so key order and number
 * formatting (8000.0 against 0.0) are part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/api_test_server.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"

namespace api_test {

TEST_F(ApiServer, DashboardFiguresOfTheShopTheUserMaySee)
{
    const std::int64_t shop_a = support::add_boutique("Plateau").id;
    const std::int64_t shop_b = support::add_boutique("Yopougon").id;
    const std::int64_t client_a = support::create_client("Kouassi", "0701", shop_a).id;
    const std::int64_t client_b = support::create_client("Yao", "0505", shop_b).id;
    support::add_repair({.client_id = client_a, .reference = "ORV-AAAA", .boutique_id = shop_a});
    support::add_repair({.client_id = client_b, .reference = "ORV-BBBB", .boutique_id = shop_b});
    support::raise_invoice({.client_id = client_b, .boutique_id = shop_b, .estimated_cost = 8000});
    Caller owner = caller("admin");
    Caller secretary = caller("secretariat", shop_a);
    const std::string of_b = "?boutique_id=" + std::to_string(shop_b);

    // Shop B counts two repairs here: the 'reçu' one added above and one in 'prêt'. That 'prêt'
    // repair is also the only one the owner sees in the repair-status answer below.
    const JsonAnswer stats = owner.get("/api/dashboard/stats" + of_b);
    ASSERT_EQ(stats.status, 200) << stats.text;
    EXPECT_EQ(stats.text, R"({"total_clients":1,"total_repairs":2,"active_repairs":1,"ready_repairs":1,)"
                          R"("completed_today":0,"completed_week":0,"low_stock_components":0,"unpaid_invoices":1})");
    // The secretary asks for shop B but is answered with shop A's single repair, so a boutique_id
    // in the query does not widen a shop-bound account's view.
    EXPECT_EQ(secretary.get("/api/dashboard/stats" + of_b).body["total_repairs"], 1) << "a shop's staff see theirs";

    const JsonAnswer revenue = owner.get("/api/dashboard/revenue?days=7&boutique_id=" + std::to_string(shop_b));
    EXPECT_EQ(revenue.text,
        R"({"invoiced_period":8000.0,"received_period":0.0,"pending_total":8000.0,"period_days":7})");
    // The secretary's revenue is likewise read for shop A, which has no invoice, so
    // invoiced_period is 0.0.
    EXPECT_EQ(secretary.get("/api/dashboard/revenue" + of_b).body["invoiced_period"], 0.0);
    // days must lie in 1..365: 0 and 366 are refused with 422, and 365 is accepted.
    EXPECT_EQ(owner.get("/api/dashboard/revenue?days=0").status, 422);
    EXPECT_EQ(owner.get("/api/dashboard/revenue?days=366").status, 422);
    EXPECT_EQ(owner.get("/api/dashboard/revenue?days=365").status, 200);

    const JsonAnswer statuses = owner.get("/api/dashboard/repair-status");
    EXPECT_EQ(statuses.text, R"([{"status":"reçu","count":2},{"status":"prêt","count":1}])");
    EXPECT_EQ(secretary.get("/api/dashboard/repair-status").text, R"([{"status":"reçu","count":1}])");
}

} // namespace api_test
