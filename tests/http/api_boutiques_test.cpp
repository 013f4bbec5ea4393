/*
 * Exercises the shop endpoints end to end. It checks that listing is sorted by name and hides
 * closed shops unless asked, that creation normalises the currency and dialling code, and that
 * partial updates work. It also checks refusals by status and detail, including a technician
 * denied the settings permission.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "support/workshop_rows.h"

namespace api_test {

TEST_F(ApiServer, ShopsAreListedByNameCreatedAndPatched)
{
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    Caller owner = caller("admin");
    Caller technician = caller("technicien", yopougon);

    // A technician bound to Yopougon still sees both shops, Cocody first. So the listing is not
    // limited to the caller's shop and follows name order, not creation order.
    EXPECT_EQ(ids_of(technician.get("/api/boutiques")), (std::vector<std::int64_t>{cocody, yopougon}));
    const JsonAnswer closed = owner.patch("/api/boutiques/" + std::to_string(cocody), json{{"actif", false}});
    ASSERT_EQ(closed.status, 200) << closed.text;
    EXPECT_EQ(closed.body["nom"], "Cocody") << "fields not sent are left alone";
    EXPECT_EQ(ids_of(owner.get("/api/boutiques")), std::vector<std::int64_t>{yopougon});
    EXPECT_EQ(ids_of(owner.get("/api/boutiques?only_active=false")), (std::vector<std::int64_t>{cocody, yopougon}));

    // The test expects "eur" back as "EUR" and "00 221" as "+221", and a new shop starts active
    // without that field being sent.
    const JsonAnswer created =
        owner.post("/api/boutiques", json{{"nom", "Marcory"}, {"currency", "eur"}, {"code_pays", "00 221"}});
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["currency"], "EUR");
    EXPECT_EQ(created.body["code_pays"], "+221");
    EXPECT_EQ(created.body["actif"], true);

    // The last case is one character over the 120 allowed for a name.
    const std::vector<Refusal> cases = {
        {"a missing shop", "PATCH", "/api/boutiques/999999", json{{"ville", "Abidjan"}}, 404, "Boutique introuvable"},
        {"a shop without name", "POST", "/api/boutiques", json{{"ville", "Abidjan"}}, 422, "field required"},
        {"an e-mail without @", "POST", "/api/boutiques", json{{"nom", "X"}, {"email", "boutique"}}, 422,
            "Email invalide"},
        {"a name of 121 characters", "PATCH", "/api/boutiques/" + std::to_string(yopougon),
            json{{"nom", std::string(121, 'n')}}, 422, "at most 120 characters"},
    };
    expect_refusals(owner, cases);
    const JsonAnswer refused = technician.post("/api/boutiques", json{{"nom", "X"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(detail_of(refused), "Permission refusée : settings.write");
}

} // namespace api_test
