/*
 * Drives the client endpoints with a signed-in caller of each role, over two shops. It covers
 * lists filtered by the caller's shop and the query, masking of personal fields for the other
 * roles, refusals with their status and detail, and creation with normalised fields. It also
 * covers partial updates, spending statistics, and deletion, which only deactivates while repairs
 * are attached. Every test reuses the fixture's three clients, so their names fix the order that
 * listings are expected in.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "services/client_service.h"
#include "support/workshop_rows.h"

namespace api_test {

namespace {

// Two shops, a client in each and one shared by all, and staff of shop A.
class ApiClients : public ApiServer {
protected:
    // The initialisers run in declaration order, so the shop ids are set before the clients that
    // use them. Moving the client fields above the shop fields would pass unset ids.
    ApiClients()
        : m_shop_a(support::add_boutique("Plateau").id), m_shop_b(support::add_boutique("Yopougon").id),
          m_a(support::create_client("Kouassi", "0701020304", m_shop_a, "Jean")),
          m_b(support::create_client("Yao", "0505", m_shop_b)),
          m_shared(support::create_client("Bamba", "0102", std::nullopt))
    {
    }

    static std::string path(std::int64_t client_id) { return "/api/clients/" + std::to_string(client_id); }

    static std::optional<records::Client> stored(std::int64_t client_id)
    {
        db::Session session;
        return client_service::get_client(session, client_id);
    }

    std::int64_t m_shop_a;
    std::int64_t m_shop_b;
    records::Client m_a;
    records::Client m_b;
    records::Client m_shared;
};

// When in_shop_a is set, the caller is bound to shop A; otherwise it has no shop, as the owner
// cases use.
struct ListCase {
    const char* label;
    const char* role;
    bool in_shop_a;
    std::string target;
    std::vector<std::int64_t> ids;  // expected, in order
};

} // namespace

TEST_F(ApiClients, ListsFollowTheShopOfTheUserAndTheQuery)
{
    // Expected ids follow name order: Bamba, Kouassi, Yao. So limit 1 with offset 1 yields
    // Kouassi. A secretary of A asking for B still gets A's client plus the shared one, so the
    // user's shop wins over the query. In the search, %20 is a space, and only Kouassi has both
    // "kou" and "0701".
    const std::vector<ListCase> cases = {
        {"owner, every shop", "admin", false, "/api/clients", {m_shared.id, m_a.id, m_b.id}},
        {"owner asking for shop B", "admin", false,
            "/api/clients?boutique_id=" + std::to_string(m_shop_b), {m_shared.id, m_b.id}},
        {"secretary of A", "secretariat", true, "/api/clients", {m_shared.id, m_a.id}},
        {"secretary of A asking for B gets A", "secretariat", true,
            "/api/clients?boutique_id=" + std::to_string(m_shop_b), {m_shared.id, m_a.id}},
        {"search in name and phone", "admin", false, "/api/clients?search=kou%200701", {m_a.id}},
        {"limit and offset", "admin", false, "/api/clients?limit=1&offset=1", {m_a.id}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        // this-> is needed because the local variable already hides the member function inside its
        // own initialiser.
        Caller caller = this->caller(c.role, c.in_shop_a ? std::optional(m_shop_a) : std::nullopt);
        const JsonAnswer answer = caller.get(c.target);
        ASSERT_EQ(answer.status, 200) << answer.text;
        EXPECT_EQ(ids_of(answer), c.ids);
    }
}

TEST_F(ApiClients, PersonalDataIsMaskedForTheOtherRoles)
{
    Caller secretary = caller("secretariat");
    const JsonAnswer full = secretary.get(path(m_a.id));
    ASSERT_EQ(full.status, 200);
    // The secretary, bound to no shop, gets every field in this order.
    EXPECT_EQ(keys_of(full.body), (std::vector<std::string>{"id", "nom", "prenom", "phone", "email", "ville",
                                                "adresse", "ncc", "notes", "actif", "boutique_id", "created_at"}));
    EXPECT_EQ(full.body["nom"], "Kouassi");
    EXPECT_EQ(full.body["phone"], "0701020304");

    for (const char* role : {"technicien", "magasinier", "caissier"}) {
        SCOPED_TRACE(role);
        Caller other = caller(role);
        // Each role is checked on a single read and on the first entry of a search list, rewrapped
        // as an answer. at(0) throws if the search comes back empty.
        for (const JsonAnswer& answer : {other.get(path(m_a.id)), [&] {
                 const JsonAnswer list = other.get("/api/clients?search=kou");
                 return JsonAnswer{list.status, list.body.at(0), list.text};
             }()}) {
            ASSERT_EQ(answer.status, 200) << answer.text;
            // For these roles, the name becomes the client number and the phone a fixed mask. The
            // first name is null and ncc is absent, while the shop id stays visible.
            EXPECT_EQ(answer.body["nom"], "Client #" + std::to_string(m_a.id));
            EXPECT_EQ(answer.body["phone"], "••••••••");
            EXPECT_TRUE(answer.body["prenom"].is_null());
            EXPECT_FALSE(answer.body.contains("ncc"));
            EXPECT_EQ(answer.body["boutique_id"], m_shop_a);
        }
    }
}

TEST_F(ApiClients, RefusalsAnswerTheirStatusAndDetail)
{
    const std::string of_b = path(m_b.id);
    // Another shop's client gets the same 404 as a missing one for reads, stats, updates and
    // deletions. Limits run from 1 to 500 and offsets from 0, and search text and names are capped
    // at 120 characters.
    const std::vector<Refusal> cases = {
        {"another shop's client", "GET", of_b, std::nullopt, 404, "Client introuvable"},
        {"another shop's stats", "GET", of_b + "/stats", std::nullopt, 404, "Client introuvable"},
        {"patching another shop's client", "PATCH", of_b, json{{"nom", "X"}}, 404, "Client introuvable"},
        {"deleting another shop's client", "DELETE", of_b, std::nullopt, 404, "Client introuvable"},
        {"a missing client", "GET", path(999999), std::nullopt, 404, "Client introuvable"},
        {"limit above 500", "GET", "/api/clients?limit=501", std::nullopt, 422, ""},
        {"limit 0", "GET", "/api/clients?limit=0", std::nullopt, 422, ""},
        {"negative offset", "GET", "/api/clients?offset=-1", std::nullopt, 422, ""},
        {"search of 121 characters", "GET", "/api/clients?search=" + std::string(121, 'a'), std::nullopt, 422, ""},
        {"creation without a name", "POST", "/api/clients", json{{"phone", "07"}}, 422, ""},
        {"name of 121 characters", "POST", "/api/clients", json{{"nom", std::string(121, 'a')}, {"phone", "07"}}, 422,
            ""},
        {"blank name", "POST", "/api/clients", json{{"nom", " "}, {"phone", "07"}}, 422, ""},
        {"phone not a text", "POST", "/api/clients", json{{"nom", "Koné"}, {"phone", 7}}, 422, ""},
        {"a shop that does not exist", "POST", "/api/clients",
            json{{"nom", "Koné"}, {"phone", "07"}, {"boutique_id", 999}}, 400, "La boutique #999 n'existe pas."},
    };
    Caller secretary = caller("secretariat", m_shop_a);
    expect_refusals(secretary, cases);
    // The refused update and deletion left B's client with its name and still active.
    EXPECT_EQ(stored(m_b.id)->nom, "Yao");
    EXPECT_TRUE(stored(m_b.id)->actif);

    Caller technician = caller("technicien");
    const JsonAnswer refused = technician.post("/api/clients", json{{"nom", "Koné"}, {"phone", "07"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(detail_of(refused), "Permission refusée : clients.write");
    // A client that never signed in gets 401, not the 403 of a signed-in user lacking a
    // permission.
    support::HttpClient anonymous = m_server->client();
    const JsonAnswer nobody = call(anonymous, "GET", "/api/clients");
    EXPECT_EQ(nobody.status, 401);
    EXPECT_EQ(detail_of(nobody), "Non authentifié");
}

TEST_F(ApiClients, CreationUpdateAndStatistics)
{
    Caller secretary = caller("secretariat", m_shop_a);
    // The ncc is expected trimmed, upper-cased, with its inner spaces reduced to one. The e-mail "
    // None " is expected back as null.
    const JsonAnswer created = secretary.post("/api/clients",
        json{{"nom", "Koné"}, {"prenom", "Awa"}, {"phone", "0707"}, {"ncc", "  ci  1234 "}, {"email", " None "}});
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["ncc"], "CI 1234");
    EXPECT_TRUE(created.body["email"].is_null());
    EXPECT_EQ(created.body["boutique_id"], m_shop_a) << "a shop's staff create in their shop";
    const std::string created_path = path(created.body["id"].get<std::int64_t>());

    const JsonAnswer changed = secretary.patch(created_path, json{{"ville", "Abidjan"}, {"prenom", nullptr}});
    ASSERT_EQ(changed.status, 200) << changed.text;
    EXPECT_EQ(changed.body["ville"], "Abidjan");
    EXPECT_EQ(changed.body["prenom"], "Awa") << "a null field is left alone";
    EXPECT_EQ(changed.body["nom"], "Koné");

    const std::int64_t repair = support::add_repair({.client_id = m_a.id, .reference = "ORV-AB12"});
    support::add_invoice({.repair_id = repair, .client_id = m_a.id, .reference = "FAC-AB12", .total_amount = 15000,
        .paid_amount = 5000, .status = "partial"});
    // Spending counts the 5000 paid, not the 15000 invoiced. The text is compared whole, so key
    // order and the 5000.0 form both matter.
    const JsonAnswer stats = secretary.get(path(m_a.id) + "/stats");
    ASSERT_EQ(stats.status, 200);
    EXPECT_EQ(stats.text, R"({"nb_repairs":1,"total_depense":5000.0})");
}

TEST_F(ApiClients, DeletionDeactivatesOrDeletesWithoutRepairs)
{
    // One attached repair blocks a forced deletion and leaves the client active. A plain deletion
    // then only deactivates it.
    support::add_repair({.client_id = m_a.id, .reference = "ORV-AB12"});
    Caller secretary = caller("secretariat");

    const JsonAnswer forced = secretary.del(path(m_a.id) + "?force=true");
    EXPECT_EQ(forced.status, 400);
    EXPECT_EQ(detail_of(forced), "Impossible : 1 réparation(s) rattachée(s)");
    EXPECT_TRUE(stored(m_a.id)->actif);

    const JsonAnswer deactivated = secretary.del(path(m_a.id));
    EXPECT_EQ(deactivated.text, R"({"ok":true,"message":"Désactivé"})");
    EXPECT_FALSE(stored(m_a.id)->actif);
    EXPECT_EQ(secretary.get(path(m_a.id)).status, 200) << "a deactivated client still opens";

    // B's client has no repairs, so force=1 removes the row, and a second deletion finds nothing.
    // force=maybe is not accepted as a flag and gets 422.
    const JsonAnswer deleted = secretary.del(path(m_b.id) + "?force=1");
    EXPECT_EQ(deleted.text, R"({"ok":true,"message":"Client supprimé définitivement"})");
    EXPECT_FALSE(stored(m_b.id).has_value());
    EXPECT_EQ(secretary.del(path(m_b.id)).status, 404);
    EXPECT_EQ(secretary.del(path(m_shared.id) + "?force=maybe").status, 422);
}

} // namespace api_test
