#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "support/workshop_rows.h"

using api_test::ApiServer;
using api_test::Caller;
using api_test::detail_of;
using api_test::ids_of;
using api_test::json;
using api_test::JsonAnswer;

TEST_F(ApiServer, ShopsAreListedByNameCreatedAndPatched)
{
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    Caller owner = caller("admin");
    Caller technician = caller("technicien", yopougon);

    EXPECT_EQ(ids_of(technician.get("/api/boutiques")), (std::vector<std::int64_t>{cocody, yopougon}));
    const JsonAnswer closed = owner.patch("/api/boutiques/" + std::to_string(cocody), json{{"actif", false}});
    ASSERT_EQ(closed.status, 200) << closed.text;
    EXPECT_EQ(closed.body["nom"], "Cocody") << "fields not sent are left alone";
    EXPECT_EQ(ids_of(owner.get("/api/boutiques")), std::vector<std::int64_t>{yopougon});
    EXPECT_EQ(ids_of(owner.get("/api/boutiques?only_active=false")), (std::vector<std::int64_t>{cocody, yopougon}));

    const JsonAnswer created =
        owner.post("/api/boutiques", json{{"nom", "Marcory"}, {"currency", "eur"}, {"code_pays", "00 221"}});
    ASSERT_EQ(created.status, 201) << created.text;
    EXPECT_EQ(created.body["currency"], "EUR");
    EXPECT_EQ(created.body["code_pays"], "+221");
    EXPECT_EQ(created.body["actif"], true);

    struct Refusal {
        const char* label;
        std::string method;
        std::string target;
        json body;
        int status;
        std::string detail;
    };
    const std::vector<Refusal> cases = {
        {"a missing shop", "PATCH", "/api/boutiques/999999", json{{"ville", "Abidjan"}}, 404, "Boutique introuvable"},
        {"a shop without name", "POST", "/api/boutiques", json{{"ville", "Abidjan"}}, 422, "field required"},
        {"an e-mail without @", "POST", "/api/boutiques", json{{"nom", "X"}, {"email", "boutique"}}, 422,
            "Email invalide"},
        {"a name of 121 characters", "PATCH", "/api/boutiques/" + std::to_string(yopougon),
            json{{"nom", std::string(121, 'n')}}, 422, "at most 120 characters"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        const JsonAnswer answer = api_test::call(owner.client, c.method, c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.text;
        if (c.status == 422)
            EXPECT_THAT(answer.body["detail"][0]["msg"].get<std::string>(), ::testing::HasSubstr(c.detail));
        else
            EXPECT_EQ(detail_of(answer), c.detail);
    }
    const JsonAnswer refused = technician.post("/api/boutiques", json{{"nom", "X"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(detail_of(refused), "Permission refusée : settings.write");
}
