/*
 * Tests the search palette end to end: a server carrying only the auth and search routes is seeded
 * with clients, repairs, invoices and components, a user of a given role (and optionally shop)
 * signs in, and `/search` is asked for its HTML fragment. `hits_of` turns that fragment into `Hit`
 * triples in page order. The cases check how short and long queries are handled, which hits each
 * role sees and how clients are masked, the ranking order, shop isolation and how invoice totals
 * are formatted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/text.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "support/dated_rows.h"
#include "support/workshop_rows.h"
#include "web/http.h"
#include "web/routes_auth.h"
#include "web/routes_search.h"

using ::testing::ElementsAre;
using support::HttpClient;
using support::HttpResponse;

namespace {

// Handed to `AdminServer` as a factory, so each fixture builds its application from the auth and
// search route sets only.
server::Application search_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_search_routes});
}

/// One hit of the palette as the fragment shows it.
struct Hit {
    // Taken from the anchor's `href`; tests compare only its prefix when the id in it is not
    // known.
    std::string url;
    std::string title;
    std::string subtitle;
};

// The lazy `[\s\S]*?` stops each match at the title span of its own anchor instead of a later one.
// An anchor whose title span is not directly followed by a subtitle span is not matched at all.
// Captured texts are kept raw, with entities left as they are.
std::vector<Hit> hits_of(const std::string& body)
{
    // The texts of these tests hold no character that the page escapes.
    static const std::regex hit(R"re(href="([^"]+)" data-entity="[a-z]+">[\s\S]*?)re"
                                R"re(class="palette-title">([^<]*)</span><span class="palette-subtitle">([^<]*)</span>)re");
    std::vector<Hit> hits;
    // Matches are collected in the order they appear in the body, which is the order the ranking
    // assertions check.
    for (auto found = std::sregex_iterator(body.begin(), body.end(), hit); found != std::sregex_iterator(); ++found)
        hits.push_back({(*found)[1], (*found)[2], (*found)[3]});
    return hits;
}

class SearchPages : public admin_test::AdminServer {
protected:
    SearchPages() : AdminServer(search_application) {}

    static std::vector<Hit> search(HttpClient& client, const std::string& query)
    {
        // The query is percent-encoded so that spaces and accents reach the server intact, and
        // `HX-Request` asks for the palette fragment. A non-200 answer fails the test, but its
        // body is still parsed, usually to no hits.
        const HttpResponse answer = client.get("/search?q=" + web::percent_encode(query), {{"HX-Request", "true"}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        return hits_of(answer.body);
    }

    static std::vector<std::string> titles(const std::vector<Hit>& hits)
    {
        std::vector<std::string> titles;
        for (const Hit& hit : hits)
            titles.push_back(hit.title);
        return titles;
    }

    /// A repair of that shop, with its client, and the client's invoice when a reference is given.
    static std::int64_t repair(const std::string& reference, std::optional<std::int64_t> shop,
        const std::string& status = "reçu", std::optional<std::string> invoice_reference = std::nullopt)
    {
        // Each call creates a fresh client named "Sans Rapport". No test query matches that name,
        // so these clients never show up as hits themselves. The "Tecno" brand and the 12500.4
        // total reappear in the expected subtitles below.
        const std::int64_t client = support::create_client("Sans Rapport", "0100000000", shop).id;
        const std::int64_t repair_id = support::add_repair(
            {.client_id = client, .reference = reference, .boutique_id = shop, .status = status},
            {.device_brand = std::string("Tecno")});
        if (invoice_reference)
            support::add_invoice({.repair_id = repair_id, .client_id = client, .reference = *invoice_reference,
                .total_amount = 12500.4, .status = "unpaid"});
        return repair_id;
    }
};

} // namespace

TEST_F(SearchPages, AOneCharacterQueryAnswersAnEmptyFragmentAndTwoCharactersSearch)
{
    support::create_client("Koné", "0707070707", std::nullopt, "Awa");
    HttpClient admin = sign_in("admin");
    const HttpResponse one = admin.get("/search?q=K", {{"HX-Request", "true"}});
    EXPECT_EQ(one.status, 200);
    // A single character answers an empty 200 fragment instead of a "no result" message.
    EXPECT_EQ(one.body, "");
    // Surrounding spaces are trimmed, so " K " still counts as a one-character query. This request
    // is sent without `HX-Request`.
    EXPECT_EQ(admin.get("/search?q=%20K%20").body, "");
    EXPECT_THAT(titles(search(admin, "Ko")), ElementsAre("Awa Koné"));
    EXPECT_THAT(admin.get("/search?q=zz").body, ::testing::HasSubstr("Aucun résultat pour « zz »"));
}

TEST_F(SearchPages, AQueryOverTheLimitIsRefusedAndAnonymousVisitorsAreSentToSignIn)
{
    HttpClient admin = sign_in("admin");
    // 120 characters is the longest query accepted; 121 is refused with 422.
    EXPECT_EQ(admin.get("/search?q=" + std::string(121, 'a')).status, 422);
    EXPECT_EQ(admin.get("/search?q=" + std::string(120, 'a')).status, 200);
    // A client that has not signed in is redirected with 303 instead of getting results.
    EXPECT_EQ(m_server->client().get("/search?q=ko").status, 303);
}

TEST_F(SearchPages, EachRoleSeesTheEntitiesItMayReadWithClientsMaskedForThoseWithoutPersonalData)
{
    const std::int64_t client = support::create_client("Zanou", "0708091011").id;
    const std::int64_t repair_id = support::add_repair(
        {.client_id = client, .reference = "ORV-ZAN1", .status = "en_cours"}, {.device_brand = std::string("Zanussi")});
    support::add_invoice({.repair_id = repair_id, .client_id = client, .reference = "FAC-ZAN1", .total_amount = 7000});
    support::add_component({.reference = "ZAN-ECR", .name = "Écran Zanussi", .quantity = 3});

    struct Case {
        const char* role;
        std::vector<std::string> urls;
        std::string client_title;
        std::string client_subtitle;
    };
    const std::string client_url = "/clients/" + std::to_string(client);
    const std::string masked = "Client #" + std::to_string(client);
    // Only the client's URL is known in advance, so the other entities are matched by their path
    // prefix.
    const Case cases[] = {
        // Ranks: the client -5 by its name, or 0 masked; the component -3, the repair -2, the invoice -1.
        {"admin", {client_url, "/components/", "/repairs/", "/invoices/"}, "Zanou", "0708091011"},
        {"caissier", {"/repairs/", "/invoices/", client_url}, masked, "••••••••"},
        {"magasinier", {"/components/", "/repairs/", client_url}, masked, "••••••••"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        HttpClient user = sign_in(c.role);
        const std::vector<Hit> hits = search(user, "zan");
        ASSERT_EQ(hits.size(), c.urls.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            SCOPED_TRACE(hits[i].url);
            // `rfind` from position 0 only succeeds when the URL starts with the expected prefix.
            EXPECT_EQ(hits[i].url.rfind(c.urls[i], 0), 0U);
            // Masking is checked only on the client hit: without access to personal data, the
            // title becomes "Client #id" and the phone is replaced by bullets.
            if (hits[i].url == client_url) {
                EXPECT_EQ(hits[i].title, c.client_title);
                EXPECT_EQ(hits[i].subtitle, c.client_subtitle);
            }
        }
    }
}

TEST_F(SearchPages, HitsAreRankedByEntityThenByHowTheTitleMatches)
{
    // An open repair whose reference starts with the query (0 - 5) before a client whose name merely contains it
    // (0 - 2); a delivered repair whose reference starts with it (2 - 5) before a component whose reference merely
    // contains it (2 - 2); an invoice found by its client's name keeps its base rank (1). Equal ranks by title.
    support::create_client("Tchakyo", "0101010101", std::nullopt, "Moussa");
    repair("ORV-AKY1", std::nullopt, "en_cours");
    repair("AKY-NEW", std::nullopt, "en_cours");
    repair("AKY-OLD", std::nullopt, "livré");
    support::add_component({.reference = "BAT-AKY", .name = "Batterie", .quantity = 9});
    const std::int64_t client = support::create_client("Akyo", "0202020202").id;
    // `ORV-0001` does not appear in the expected list, so a repair is not found through its
    // client's name, while that client's invoice is.
    const std::int64_t repair_id = support::add_repair({.client_id = client, .reference = "ORV-0001"});
    support::add_invoice({.repair_id = repair_id, .client_id = client, .reference = "FAC-0001", .total_amount = 500});

    HttpClient admin = sign_in("admin");
    const std::vector<Hit> hits = search(admin, "aky");
    EXPECT_THAT(titles(hits), ElementsAre("AKY-NEW",          // open repair, starts with: 0 - 5
                                  "Akyo",                     // client, starts with: 0 - 5
                                  "AKY-OLD",                  // delivered repair, starts with: 2 - 5
                                  "Moussa Tchakyo",           // client, contains: 0 - 2
                                  "ORV-AKY1",                 // open repair, contains: 0 - 2
                                  "BAT-AKY",                  // component, contains: 2 - 2
                                  "FAC-0001"));               // invoice found by its client's name: 1
    // This guards the indexed subtitle checks below against a shorter list.
    ASSERT_EQ(hits.size(), 7U);
    // Repair subtitle is brand · status, component subtitle is name · stock, invoice subtitle is
    // total · status.
    EXPECT_EQ(hits[2].subtitle, "Tecno · livré");
    EXPECT_EQ(hits[5].subtitle, "Batterie · stock 9");
    EXPECT_EQ(hits[6].subtitle, "500 · unpaid");
}

TEST_F(SearchPages, AUserOfAShopNeverGetsTheRecordsOfAnotherShop)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t cocody = support::add_boutique("Cocody").id;
    repair("ORV-QQA1", plateau, "reçu", "FAC-QQA1");
    repair("ORV-QQB1", cocody, "reçu", "FAC-QQB1");
    repair("ORV-QQN1", std::nullopt, "reçu", "FAC-QQN1");
    support::create_client("Qqplateau", "0303030303", plateau);
    support::create_client("Qqcocody", "0404040404", cocody);
    support::create_client("Qqpartout", "0505050505");

    HttpClient secretary = sign_in("secretariat", plateau);
    // The Plateau secretary sees Plateau records and records with no shop. The shopless repair
    // ORV-QQN1 is missing from the list, but its invoice FAC-QQN1 is present.
    EXPECT_THAT(titles(search(secretary, "qq")),
        ElementsAre("Qqpartout", "Qqplateau", "ORV-QQA1", "FAC-QQA1", "FAC-QQN1"));
    HttpClient owner = sign_in("admin");
    // 3 clients + 3 repairs + 3 invoices; the "Sans Rapport" clients match nothing.
    EXPECT_EQ(search(owner, "qq").size(), 9U);  // every shop's clients, repairs and invoices
}

TEST_F(SearchPages, AnInvoiceShowsItsTotalWithoutDecimals)
{
    repair("ORV-DEC1", std::nullopt, "prêt", "FAC-DEC1");
    HttpClient admin = sign_in("admin");
    const std::vector<Hit> hits = search(admin, "FAC-DEC");
    ASSERT_EQ(hits.size(), 1U);
    // The 12500.4 total set by `repair()` loses its decimals and is grouped by thousands.
    EXPECT_EQ(hits[0].subtitle, "12 500 · unpaid");
}
