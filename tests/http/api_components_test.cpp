/*
 * Drives the component and stock-movement endpoints as a storekeeper: listing with low-stock,
 * search and limit filters, and reading a withdrawn item. It checks refusals with their status and
 * detail. It also covers creation, updates and movements, checking their stock effects through
 * stock_movements rows and the stored quantity. A technician is refused the stock permission.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "services/component_service.h"
#include "support/workshop_rows.h"

namespace api_test {

namespace {

// A screen with 3 units and a barcode, a battery at its alert threshold, and a withdrawn item.
class ApiComponents : public ApiServer {
protected:
    ApiComponents()
        : m_screen(
              support::add_component({.reference = "EC-01", .name = "Écran", .quantity = 3, .unit_price = 15000})),
          m_battery(support::add_component({.reference = "BAT-01", .name = "Batterie", .quantity = 0})),
          m_withdrawn(support::add_component({.reference = "OLD-01", .name = "Ancien", .actif = false}))
    {
        // The barcode is set through the service after creation, so the duplicate-barcode refusal
        // below has a value to collide with.
        db::Session session;
        component_service::update_component(session, m_screen, {.barcode = "6001"});
    }

    static std::string path(std::int64_t component_id) { return "/api/components/" + std::to_string(component_id); }

    std::int64_t m_screen;
    std::int64_t m_battery;
    std::int64_t m_withdrawn;
};

} // namespace

TEST_F(ApiComponents, ListsAndReadsComponents)
{
    Caller storekeeper = caller("magasinier");
    // The default list leaves out the withdrawn item. The battery at quantity 0 is the only
    // low-stock entry, and "ec-" matches the screen's reference EC-01 whatever the case.
    EXPECT_EQ(ids_of(storekeeper.get("/api/components")), (std::vector<std::int64_t>{m_battery, m_screen}));
    EXPECT_EQ(ids_of(storekeeper.get("/api/components?only_low_stock=true")), std::vector<std::int64_t>{m_battery});
    EXPECT_EQ(ids_of(storekeeper.get("/api/components?search=ec-")), std::vector<std::int64_t>{m_screen});
    // 1000 is the largest limit accepted; 1001 is refused.
    EXPECT_EQ(storekeeper.get("/api/components?limit=1000").status, 200);
    EXPECT_EQ(storekeeper.get("/api/components?limit=1001").status, 422);
    // A withdrawn component can still be read by id, with actif false.
    const JsonAnswer withdrawn = storekeeper.get(path(m_withdrawn));
    ASSERT_EQ(withdrawn.status, 200);
    EXPECT_EQ(withdrawn.body["actif"], false);
    EXPECT_EQ(keys_of(withdrawn.body),
        (std::vector<std::string>{"id", "reference", "name", "category", "description", "quantity", "unit_price",
            "stock_alert_threshold", "supplier", "location", "barcode", "actif", "created_at", "updated_at"}));
}

TEST_F(ApiComponents, RefusalsAnswerTheirStatusAndDetail)
{
    // Removing 4 from the screen's 3 would leave -1, so it is refused with the 3 available. A
    // delta of 0 is refused as invalid input (422), not as a stock error.
    const std::vector<Refusal> cases = {
        {"a missing component", "GET", path(999999), std::nullopt, 404, "Composant introuvable"},
        {"patching a missing component", "PATCH", path(999999), json{{"name", "X"}}, 404, "Composant introuvable"},
        {"a barcode another component carries", "PATCH", path(m_battery), json{{"barcode", "6001"}}, 400,
            "Code-barres '6001' déjà utilisé"},
        {"a reference already used", "POST", "/api/components", json{{"reference", "EC-01"}, {"name", "Autre"}}, 400,
            "Référence 'EC-01' déjà utilisée"},
        {"creation without a name", "POST", "/api/components", json{{"reference", "NEW-1"}}, 422, "field required"},
        {"a quantity that is not whole", "POST", "/api/components",
            json{{"reference", "NEW-1"}, {"name", "Nappe"}, {"quantity", 1.5}}, 422, "value is not a valid integer"},
        {"a stock change below zero", "POST", "/api/stock/movements",
            json{{"component_id", m_screen}, {"delta", -4}}, 400, "Stock insuffisant (3 disponibles)"},
        {"a stock change of zero", "POST", "/api/stock/movements", json{{"component_id", m_screen}, {"delta", 0}}, 422,
            "delta doit être différent de zéro"},
        {"a stock change of a missing component", "POST", "/api/stock/movements",
            json{{"component_id", 999999}, {"delta", 2}}, 404, "Composant introuvable"},
        {"a stock change without delta", "POST", "/api/stock/movements", json{{"component_id", m_screen}}, 422,
            "field required"},
    };
    Caller storekeeper = caller("magasinier");
    expect_refusals(storekeeper, cases);
    // None of the refused movements changed the screen's stock.
    EXPECT_EQ(stock_of(m_screen), 3);

    Caller technician = caller("technicien");
    const JsonAnswer refused = technician.post("/api/stock/movements", json{{"component_id", m_screen}, {"delta", 1}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(detail_of(refused), "Permission refusée : stock.write");
}

TEST_F(ApiComponents, CreationUpdateAndStockMovements)
{
    Caller storekeeper = caller("magasinier");
    // Creating with quantity 5 records one incoming movement, and the alert threshold defaults to
    // 0.
    const JsonAnswer created = storekeeper.post("/api/components",
        json{{"reference", "NAP-01"}, {"name", "Nappe"}, {"quantity", 5}, {"unit_price", 2500}});
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["quantity"], 5);
    EXPECT_EQ(created.body["stock_alert_threshold"], 0);
    const std::int64_t nappe = created.body["id"].get<std::int64_t>();
    EXPECT_EQ(support::count_rows("stock_movements", "component_id", nappe), 1) << "the movement \"in\" of 5";

    // Setting quantity 3 on a stock of 5 records a second movement, an adjustment of -2, and
    // leaves unsent fields such as the name alone.
    const JsonAnswer updated = storekeeper.patch(path(nappe), json{{"quantity", 3}, {"location", "Tiroir B"}});
    ASSERT_EQ(updated.status, 200) << updated.text;
    EXPECT_EQ(updated.body["location"], "Tiroir B");
    EXPECT_EQ(updated.body["name"], "Nappe");
    EXPECT_EQ(support::count_rows("stock_movements", "component_id", nappe), 2) << "the adjustment of -2";

    // Removing exactly the 3 left is accepted and ends at 0. The movement answers 200, not 201,
    // and is credited to the caller's user id.
    const JsonAnswer movement = storekeeper.post("/api/stock/movements",
        json{{"component_id", nappe}, {"delta", -3}, {"reason", "casse"}, {"note", "Tombé"}});
    ASSERT_EQ(movement.status, 200) << movement.text;
    EXPECT_EQ(movement.body["delta"], -3);
    EXPECT_EQ(movement.body["reason"], "casse");
    EXPECT_EQ(movement.body["user_id"], storekeeper.id);
    EXPECT_EQ(stock_of(nappe), 0);
}

} // namespace api_test
