/*
 * Exercises the repair routes through the JSON API over the ApiRepairs fixture. It covers listing
 * and filtering with shop scoping, a table of refusals, and one repair taken from intake through a
 * status change and component use to its history. Staff bound to a shop see and create only their
 * own shop's repairs, and other shops' repairs answer 404. Refusals split into 404 for what the
 * caller may not see, 400 for workflow and stock rules, and 422 for malformed input. None of them
 * changes stock, status or rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "support/workshop_rows.h"

namespace api_test {

namespace {

// Two shops with a client and a received repair each, and a component with 3 units in stock.
class ApiRepairs : public TwoShops {
protected:
    // The references ORV-AAAA and ORV-BBBB tell the two repairs apart in the search below. The
    // component is created without a shop and is consumed from shop A's repair.
    ApiRepairs()
        : m_repair_a(support::add_repair({.client_id = m_client_a, .reference = "ORV-AAAA", .boutique_id = m_shop_a})),
          m_repair_b(support::add_repair({.client_id = m_client_b, .reference = "ORV-BBBB", .boutique_id = m_shop_b})),
          m_component(support::add_component({.reference = "EC-01", .name = "Écran", .quantity = 3,
              .unit_price = 15000}))
    {
    }

    static std::string path(std::int64_t repair_id) { return "/api/repairs/" + std::to_string(repair_id); }

    std::int64_t m_repair_a;
    std::int64_t m_repair_b;
    std::int64_t m_component;
};

} // namespace

TEST_F(ApiRepairs, ListsKeepShopStaffToTheirShop)
{
    Caller owner = caller("admin");
    Caller cashier = caller("caissier", m_shop_a);
    const std::string of_b = "/api/repairs?boutique_id=" + std::to_string(m_shop_b);
    // A shop A cashier who asks for shop B still gets shop A's repair, while the owner gets shop
    // B's.
    EXPECT_EQ(ids_of(cashier.get(of_b)), std::vector<std::int64_t>{m_repair_a});
    EXPECT_EQ(ids_of(owner.get(of_b)), std::vector<std::int64_t>{m_repair_b});
    // A lower-case search "bbb" finds the upper-case reference ORV-BBBB.
    EXPECT_EQ(ids_of(owner.get("/api/repairs?search=bbb")), std::vector<std::int64_t>{m_repair_b});
    EXPECT_EQ(ids_of(owner.get("/api/repairs?client_id=" + std::to_string(m_client_a))),
        std::vector<std::int64_t>{m_repair_a});
    // The status is "prêt" percent-encoded as UTF-8. Both repairs are "reçu", so the list is
    // empty.
    EXPECT_EQ(ids_of(owner.get("/api/repairs?status=pr%C3%AAt")), std::vector<std::int64_t>{});
    EXPECT_EQ(owner.get("/api/repairs").body.size(), 2U);

    const JsonAnswer one = owner.get(path(m_repair_a));
    ASSERT_EQ(one.status, 200);
    // keys_of keeps member order, so this pins both the fields of a repair and their order.
    EXPECT_EQ(keys_of(one.body),
        (std::vector<std::string>{"id", "reference", "client_id", "technician_id", "boutique_id", "device_brand",
            "device_model", "serial_number", "problem_desc", "diagnostic", "travaux", "status", "priority",
            "estimated_cost", "final_cost", "deposit_amount", "warranty_days", "created_at", "updated_at",
            "completed_at"}));
}

TEST_F(ApiRepairs, RefusalsAnswerTheirStatusAndDetail)
{
    const std::string consume = path(m_repair_a) + "/components/" + std::to_string(m_component);
    // Asking for 5 of the 3 units in stock is a 400 whose detail gives the 3 available. A quantity
    // of 0 fails validation with 422.
    const std::vector<Refusal> cases = {
        {"another shop's repair", "GET", path(m_repair_b), std::nullopt, 404, "Réparation introuvable"},
        {"another shop's history", "GET", path(m_repair_b) + "/history", std::nullopt, 404, "Réparation introuvable"},
        {"patching another shop's repair", "PATCH", path(m_repair_b), json{{"status", "diagnostic"}}, 404,
            "Réparation introuvable"},
        {"a transition the workflow forbids", "PATCH", path(m_repair_a), json{{"status", "livré"}}, 400,
            "Transition non autorisée : 'reçu' → 'livré'"},
        {"an unknown technician", "PATCH", path(m_repair_a), json{{"technician_id", 999}}, 400,
            "Technicien #999 introuvable"},
        {"a status outside the vocabulary", "PATCH", path(m_repair_a), json{{"status", "fini"}}, 422,
            "status invalide ('fini')"},
        {"an amount that is not a number", "PATCH", path(m_repair_a), json{{"final_cost", "cher"}}, 422,
            "value is not a valid float"},
        {"intake for another shop's client", "POST", "/api/repairs", json{{"client_id", m_client_b}}, 400,
            "Client introuvable"},
        {"intake for a missing client", "POST", "/api/repairs", json{{"client_id", 999}}, 400, "Client introuvable"},
        {"intake without a client", "POST", "/api/repairs", json{{"device_brand", "Tecno"}}, 422, "field required"},
        {"a priority outside the vocabulary", "POST", "/api/repairs",
            json{{"client_id", m_client_a}, {"priority", "urgente"}}, 422,
            "priority invalide ('urgente'); attendu: low, medium, high, urgent"},
        {"more units than in stock", "POST", consume + "?quantity=5", std::nullopt, 400,
            "Stock insuffisant ou modifié concurremment (3 disponible)"},
        {"a quantity of 0", "POST", consume + "?quantity=0", std::nullopt, 422,
            "ensure this value is greater than or equal to 1"},
        {"a missing component", "POST", path(m_repair_a) + "/components/999", std::nullopt, 404,
            "Composant introuvable"},
        {"consuming for another shop's repair", "POST",
            path(m_repair_b) + "/components/" + std::to_string(m_component), std::nullopt, 404,
            "Réparation introuvable"},
        {"limit above 500", "GET", "/api/repairs?limit=501", std::nullopt, 422, "less than or equal to 500"},
    };
    Caller technician = caller("technicien", m_shop_a);
    expect_refusals(technician, cases);
    // After every refusal nothing has changed: the stock is still 3, repair A is still "reçu", and
    // shop B still has its one repair, since intake for client_b was refused.
    EXPECT_EQ(stock_of(m_component), 3);
    EXPECT_EQ(technician.get(path(m_repair_a)).body["status"], "reçu");
    EXPECT_EQ(support::count_rows("repairs", "client_id", m_client_b), 1);

    Caller cashier = caller("caissier", m_shop_a);
    // A cashier is refused with 403 on writing a repair, and the detail names repairs.write.
    const JsonAnswer refused = cashier.patch(path(m_repair_a), json{{"status", "diagnostic"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(detail_of(refused), "Permission refusée : repairs.write");
}

TEST_F(ApiRepairs, IntakeWorkflowHistoryAndComponents)
{
    Caller technician = caller("technicien", m_shop_a);
    // The body asks for shop B, but the technician bound to shop A gets a repair of shop A.
    const JsonAnswer created = technician.post("/api/repairs",
        json{{"client_id", m_client_a}, {"device_brand", "Tecno"}, {"boutique_id", m_shop_b},
            {"estimated_cost", 20000}});
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["boutique_id"], m_shop_a) << "a shop's staff take devices in for their own shop";
    EXPECT_EQ(created.body["status"], "reçu");
    // Fields left out take their defaults: priority "medium", 90 warranty days and status "reçu".
    EXPECT_EQ(created.body["priority"], "medium");
    EXPECT_EQ(created.body["warranty_days"], 90);
    EXPECT_EQ(created.body["estimated_cost"], 20000.0);
    // The generated reference is "ORV-" followed by four upper-case letters or digits.
    EXPECT_THAT(created.body["reference"].get<std::string>(), ::testing::MatchesRegex("ORV-[A-Z0-9]{4}"));
    const std::string repair = path(created.body["id"].get<std::int64_t>());

    // reçu → diagnostic is allowed, unlike reçu → livré in the refusals. The diagnostic text is
    // set in the same PATCH.
    const JsonAnswer diagnosed = technician.patch(repair, json{{"status", "diagnostic"}, {"diagnostic", "Écran HS"}});
    ASSERT_EQ(diagnosed.status, 200) << diagnosed.text;
    EXPECT_EQ(diagnosed.body["diagnostic"], "Écran HS");
    EXPECT_EQ(diagnosed.body["device_brand"], "Tecno") << "fields not sent are left alone";

    // Consuming all 3 units leaves the stock at 0. The answer carries a positive id for the new
    // record.
    const JsonAnswer consumed = technician.post(repair + "/components/" + std::to_string(m_component) + "?quantity=3");
    ASSERT_EQ(consumed.status, 200) << consumed.text;
    EXPECT_EQ(consumed.body["ok"], true);
    EXPECT_EQ(consumed.body["message"], "Composant ajouté");
    EXPECT_GT(consumed.body["id"].get<std::int64_t>(), 0);
    EXPECT_EQ(stock_of(m_component), 0);

    const JsonAnswer history = technician.get(repair + "/history");
    ASSERT_EQ(history.status, 200);
    // History holds exactly two entries, the creation and the status change. Neither the
    // diagnostic text nor the component use adds an entry.
    ASSERT_EQ(history.body.size(), 2U);
    EXPECT_EQ(history.body[0]["note"], "Création");
    EXPECT_EQ(history.body[1]["note"], "Statut : reçu → diagnostic");
    EXPECT_EQ(history.body[1]["author_id"], technician.id);
}

} // namespace api_test
