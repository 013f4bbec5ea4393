/*
 * Checks the owner's summary page and its JSON endpoint. A fixture starts a server with only the
 * sign-in and summary routes, seeds shops, a client, a repair and an invoice through the support
 * helpers, then signs in under several roles. Each test compares status codes, cache headers and
 * summary fields. The shop named in the query is honoured for an administrator with no shop,
 * ignored for one attached to a shop, and widened to every shop when the id matches none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "api/api_patron.h"
#include "db/session.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_patron.h"

using ::testing::HasSubstr;
using support::HttpClient;
using support::HttpResponse;

namespace {

server::Application patron_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_patron_routes,
        api::register_patron_routes});
}

class PatronPages : public admin_test::AdminServer {
protected:
    PatronPages() : AdminServer(patron_application) {}
};

} // namespace

TEST_F(PatronPages, OnlyAdministratorsSeeTheSummary)
{
    // Each non-administrator role is refused both the HTML page and the API, and the API's refusal
    // body names the page.
    for (const char* role : {"secretariat", "caissier", "technicien"}) {
        SCOPED_TRACE(role);
        HttpClient client = sign_in(role);
        EXPECT_EQ(client.get("/patron").status, 403);
        const HttpResponse api = client.get("/api/patron/resume");
        EXPECT_EQ(api.status, 403);
        EXPECT_THAT(api.body, HasSubstr("patron"));
    }
    // A fresh sign-in per request keeps the two administrator checks independent.
    EXPECT_EQ(sign_in("admin").get("/patron").status, 200);
    EXPECT_EQ(sign_in("admin").get("/api/patron/resume").status, 200);
}

TEST_F(PatronPages, TheJsonIsNeverCachedAndFollowsTheShopRule)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    const records::Client client = support::create_client("Koné", "0707070707");
    const std::int64_t repair = support::add_repair({.client_id = client.id, .reference = "ORV-PLAT", .boutique_id = plateau});
    support::add_invoice({.repair_id = repair, .client_id = client.id, .reference = "FAC-PLAT", .total_amount = 9000});

    // This administrator is attached to the other shop, so the requested shop is overridden and
    // the invoice seeded in the first shop is not counted: 0 unpaid.
    HttpClient attached = sign_in("admin", cocody);
    HttpResponse answer = attached.get("/api/patron/resume?boutique=" + std::to_string(plateau));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("cache-control"), "no-store");
    nlohmann::json summary = nlohmann::json::parse(answer.body);
    EXPECT_EQ(summary["impayes"]["nb"], 0) << "an attached administrator sees their own shop only";
    EXPECT_EQ(summary["semaine"].size(), 7u);
    EXPECT_TRUE(summary["jour"].contains("par_methode"));

    HttpClient owner = sign_in("admin");
    summary = nlohmann::json::parse(owner.get("/api/patron/resume?boutique=" + std::to_string(plateau)).body);
    EXPECT_EQ(summary["impayes"]["nb"], 1);
    EXPECT_EQ(summary["impayes"]["reste_du"], 9000.0);
    // An id that matches no shop falls back to every shop, so the single seeded invoice counts
    // again. A non-numeric id is a validation error (422) instead.
    summary = nlohmann::json::parse(owner.get("/api/patron/resume?boutique=999999").body);
    EXPECT_EQ(summary["impayes"]["nb"], 1) << "an unknown shop: every shop";
    EXPECT_EQ(owner.get("/api/patron/resume?boutique=abc").status, 422);

    // The HTML page embeds the API address with the same shop parameter, prints 9000 with a space
    // as thousands separator, and preselects the shop in its selector.
    const std::string page = owner.get("/patron?boutique=" + std::to_string(plateau)).body;
    EXPECT_THAT(page, HasSubstr("data-summary-url=\"/api/patron/resume?boutique=" + std::to_string(plateau) + "\""));
    EXPECT_THAT(page, HasSubstr("9 000 F"));
    EXPECT_THAT(page, HasSubstr(R"(<option value=")" + std::to_string(plateau) + R"(" selected>Plateau</option>)"));
}
