/*
 * Exercises the customer tracking portal end to end. Each repair gets a keyed token that opens a
 * public page under /r/, which shows only public fields, serves photos under rules tied to the
 * repair's status, and lets the customer accept or refuse a quote. The fixture starts a server
 * with a fixed secret key and an empty public address, and seeds one shop and one client. Its
 * helpers write straight to the database, read rows back, and call the token and photo services
 * directly. Further tests cover the staff side (sharing the link, deciding quotes, saving
 * signatures as JSON) and the assistant's lookup endpoint, which opens only when a token is
 * configured.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_agent.h"
#include "api/api_signatures.h"
#include "core/app_settings.h"
#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "documents/ticket_reader.h"
#include "http/admin_test_server.h"
#include "services/photo_service.h"
#include "services/repair_service.h"
#include "support/database.h"
#include "support/images.h"
#include "support/message_providers.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_admin.h"
#include "web/routes_auth.h"
#include "web/routes_documents.h"
#include "web/routes_portal.h"
#include "web/routes_repairs.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;
using support::HttpClient;
using support::HttpResponse;

namespace {

// Fixed so that the expected token of repair 42 can be precomputed; portal_options hands it to the
// server through the environment.
constexpr const char* SECRET_KEY = "clé-du-portail";
/// HMAC-SHA256 of "portal:42" keyed with SECRET_KEY, cut to 32 characters (computed with openssl dgst).
constexpr const char* TOKEN_OF_42 = "efc547f6caf78dd3dcd48be9ed3a9ffc";
// Set as the environment token in the assistant tests; ask_agent sends it unless told otherwise.
constexpr const char* AGENT_TOKEN = "jeton-assistant-5b1e";

server::Application portal_application()
{
    // Portal, staff repair pages, photos, documents, signatures and the assistant API all run in
    // one server, so a single test can move between the staff and customer sides.
    return admin_test::application_with({web::register_auth_routes, web::register_admin_routes,
        web::register_repair_routes, web::register_photo_routes, web::register_document_routes,
        web::register_portal_routes, api::register_signature_routes, api::register_agent_routes});
}

/// A fixed installation key, and none of the message providers' or the assistant's variables.
support::TestServerOptions portal_options()
{
    support::TestServerOptions options = support::without_message_variables();
    options.environment.emplace_back("ORVA_SECRET_KEY", SECRET_KEY);
    // An empty public address makes links use the request's own address, which is why tests build
    // expected links from base_url().
    options.environment.emplace_back("ORVA_PUBLIC_URL", "");
    return options;
}

std::string repair_path(std::int64_t repair_id)
{
    return "/repairs/" + std::to_string(repair_id);
}

class PortalPages : public admin_test::AdminServer {
protected:
    // Every test starts with one shop and one client attached to it; repairs made by repair()
    // belong to both.
    PortalPages()
        : AdminServer(portal_application, portal_options()),
          m_shop(support::add_boutique("Kadrix Cocody")),
          m_client(support::create_client("Koné", "07 07 07 07 07", m_shop.id, "Awa"))
    {
    }

    // Repairs share a default reference. Tests that need several repairs give each its own
    // reference, as the token test does for its 41 fillers.
    std::int64_t repair(const std::string& status, const std::string& reference = "ORV-P0RT")
    {
        return support::add_repair(
            {.client_id = m_client.id, .reference = reference, .boutique_id = m_shop.id, .status = status});
    }

    // Opens its own session for each statement, outside any request, to set states the pages
    // cannot produce, such as private fields or expired quotes.
    static void execute(const std::string& sql)
    {
        db::Session session;
        session.execute(sql);
    }

    // Dereferences the lookup without checking, so callers must pass an id that exists.
    static records::Repair stored(std::int64_t repair_id)
    {
        db::Session session;
        return *repair_service::find_repair(session, repair_id);
    }

    // Returns the repair's portal token, creating it when absent, so a test can visit the public
    // page without first opening the staff page.
    static std::string token_of(std::int64_t repair_id)
    {
        db::Session session;
        return repair_service::get_or_create_token(session, *repair_service::find_repair(session, repair_id));
    }

    // Stores a small PNG of the given kind through the photo service and returns the new photo's
    // id; the kind decides when the portal shows it.
    static std::int64_t photo(std::int64_t repair_id, const std::string& kind)
    {
        db::Session session;
        std::istringstream content(support::sample_image("png"));
        return photo_service::add_photo(session, {.repair_id = repair_id, .kind = kind, .mime_type = "image/png"},
            content).object->id;
    }

    // Without a configured public address, links begin with the server's loopback address and
    // port, which this rebuilds.
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_server->port()); }

    HttpResponse post_signature(HttpClient& client, std::int64_t repair_id, const std::string& body)
    {
        return client.post_json(repair_path(repair_id) + "/signature", body);
    }

    static std::string signature_json(const std::string& kind, const std::string& data)
    {
        return json{{"kind", kind}, {"data", data}}.dump();
    }

    // Builds a data URL of exactly length characters: the PNG prefix padded with 'A'. This lets
    // size limits be probed at the boundary, for example 80000 accepted and 80001 refused.
    static std::string png_of_length(std::size_t length)
    {
        std::string data = "data:image/png;base64,";
        data.resize(length, 'A');
        return data;
    }

    // std::nullopt omits the token header entirely, which is the "no header" case below.
    HttpResponse ask_agent(const std::string& query, const std::optional<std::string>& token = AGENT_TOKEN)
    {
        web::NameValues headers;
        if (token)
            headers.emplace_back("X-ORVA-Agent-Token", *token);
        return m_server->client().get("/api/agent/suivi" + query, headers);
    }

    // Writes the assistant's settings file into the server's data directory. The tests change it
    // between requests without restarting, and each change shows on the next request.
    void write_agent_file(const std::string& content) const
    {
        support::write_file(m_server->data_dir() / "agent_whatsapp.json", content);
    }

    records::Boutique m_shop;
    records::Client m_client;
};

} // namespace

// ---- The token.

TEST_F(PortalPages, RepairFortyTwoGetsItsKeyedTokenOnceAndKeepsIt)
{
    // Creates 41 repairs first so that the next one gets id 42 in the fresh database, the id the
    // precomputed token was made for.
    for (int i = 1; i < 42; ++i)
        repair("reçu", "ORV-" + std::to_string(1000 + i));
    const std::int64_t id = repair("reçu", "ORV-0042");
    ASSERT_EQ(id, 42);
    HttpClient admin = sign_in("admin");
    // Opening the staff page creates the token; the second visit must keep the stored value rather
    // than issue a new one.
    EXPECT_EQ(admin.get(repair_path(id)).status, 200);
    EXPECT_EQ(stored(id).portal_token, TOKEN_OF_42);
    const HttpResponse again = admin.get(repair_path(id));
    EXPECT_EQ(stored(id).portal_token, TOKEN_OF_42);
    // With no public address set, the staff page links to the public page through the request's
    // own address.
    EXPECT_TRUE(has_markup(again.body, "href=\"" + base_url() + "/r/" + TOKEN_OF_42 + "\""));
}

TEST_F(PortalPages, TokensThatNameNoRepairShowTheSameNotFoundPage)
{
    const std::string token = token_of(repair("reçu"));
    HttpClient visitor = m_server->client();
    // Candidates: one character short, one character too long, the right length but unknown, and
    // an encoded CR LF pair that must not reach a header.
    for (const std::string& wrong : {token.substr(0, 31), token + "0", std::string(32, '0'), std::string("%0d%0aX")}) {
        SCOPED_TRACE(wrong);
        const HttpResponse page = visitor.get("/r/" + wrong);
        // Every wrong token answers 200 with the same not-found message and none of the repair's
        // data.
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(shows(page.body, "Lien de suivi introuvable"));
        EXPECT_FALSE(shows(page.body, "ORV-P0RT"));
        // Photo requests answer 404. The accept form redirects back under /r/ with no result
        // message and no raw carriage return in the Location header.
        EXPECT_EQ(visitor.get("/r/" + wrong + "/photo/1").status, 404);
        const HttpResponse accept = visitor.post_form("/r/" + wrong + "/accept", {});
        EXPECT_EQ(accept.status, 303);
        EXPECT_THAT(accept.location(), ::testing::StartsWith("/r/"));
        EXPECT_THAT(accept.location(), Not(HasSubstr("msg=")));
        EXPECT_THAT(accept.location(), Not(HasSubstr("\r")));
    }
}

// ---- The public page.

TEST_F(PortalPages, PublicPageShowsThePublicPartOnlyAndSetsNoCookie)
{
    const std::int64_t id = repair("en_cours");
    // Fills private fields (diagnosis, work done, both costs) and adds a history note, so the
    // checks below can prove none of them reach the public page.
    execute("UPDATE repairs SET device_brand = 'Samsung', device_model = 'Galaxy A14', diagnostic = 'Carte mère "
            "oxydée', travaux = 'Nettoyage carte', final_cost = 87500, estimated_cost = 61000 WHERE id = " +
            std::to_string(id));
    execute("INSERT INTO repair_history (repair_id, status, note, created_at) VALUES (" + std::to_string(id) +
            ", 'diagnostic', 'Recherche de panne interne', '2026-01-02 10:00:00.000000')");
    // A before photo is public while the repair is in progress; an after photo stays hidden until
    // the repair is ready.
    const std::int64_t before = photo(id, "before");
    const std::int64_t after = photo(id, "after");
    const std::string token = token_of(id);

    HttpClient customer = m_server->client();
    const HttpResponse page = customer.get("/r/" + token);
    ASSERT_EQ(page.status, 200);
    // The public page must not open a session cookie for the visitor.
    EXPECT_TRUE(page.header_values("set-cookie").empty());
    EXPECT_TRUE(shows(page.body, "Réparation en cours"));
    EXPECT_TRUE(shows(page.body, "Samsung Galaxy A14"));
    EXPECT_TRUE(shows(page.body, "Kadrix Cocody"));
    EXPECT_TRUE(has_markup(page.body, "/r/" + token + "/photo/" + std::to_string(before)));
    EXPECT_FALSE(has_markup(page.body, "/photo/" + std::to_string(after)));
    // Client identity and phone, diagnosis, work, costs, the internal status label, the history
    // note and staff links must all stay off the page.
    for (const char* hidden : {"Koné", "Awa", "07 07 07 07 07", "oxydée", "Nettoyage", "87 500", "61 000",
             "Diagnostic en cours", "Recherche de panne", "/dashboard", "/login"}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(shows(page.body, hidden));
    }

    EXPECT_EQ(customer.get("/r/" + token + "/photo/" + std::to_string(before)).status, 200);
    EXPECT_EQ(customer.get("/r/" + token + "/photo/" + std::to_string(after)).status, 403);
    // Once the status is prêt, the after photo is served as a PNG and linked from the page.
    execute("UPDATE repairs SET status = 'prêt' WHERE id = " + std::to_string(id));
    const HttpResponse served = customer.get("/r/" + token + "/photo/" + std::to_string(after));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.header("content-type"), "image/png");
    EXPECT_TRUE(has_markup(customer.get("/r/" + token).body, "/photo/" + std::to_string(after)));

    const std::string other = token_of(repair("en_cours", "ORV-AUTR"));
    // A photo id is served only under the token of its own repair; other repairs and unknown ids
    // get 404.
    EXPECT_EQ(customer.get("/r/" + other + "/photo/" + std::to_string(before)).status, 404) << "another repair's";
    EXPECT_EQ(customer.get("/r/" + token + "/photo/999").status, 404);
    // With the photo files deleted but their rows kept, the photo route answers 404.
    fs::remove_all(photo_service::repair_dir(id));
    EXPECT_EQ(customer.get("/r/" + token + "/photo/" + std::to_string(before)).status, 404) << "file gone";
}

TEST_F(PortalPages, PublicPageOffersTheAssistantOnlyWhenItCanRead)
{
    const std::string token = token_of(repair("en_cours", "ORV-AB12"));
    HttpClient customer = m_server->client();
    // The contact link appears only when the assistant file holds both a token and a number. The
    // link keeps only the number's digits and carries a percent-encoded greeting naming the repair
    // reference.
    EXPECT_FALSE(has_markup(customer.get("/r/" + token).body, "wa.me")) << "no assistant";
    write_agent_file(R"({"numero": "+225 07 00 00 00 01"})");
    EXPECT_FALSE(has_markup(customer.get("/r/" + token).body, "wa.me")) << "a number without token";
    write_agent_file(R"({"token": "jeton", "numero": "+225 07 00 00 00 01"})");
    const HttpResponse page = customer.get("/r/" + token);
    EXPECT_TRUE(has_markup(page.body, "href=\"https://wa.me/2250700000001?text=Bonjour%2C%20je%20voudrais%20des%20"
                                      "nouvelles%20de%20ma%20r%C3%A9paration%20ORV-AB12.\""));
    EXPECT_TRUE(shows(page.body, "07 00 00 00 01"));
}

TEST_F(PortalPages, PublicPageAnswersInEnglishWithTheLanguageCookie)
{
    const std::string token = token_of(repair("prêt"));
    HttpClient customer = m_server->client();
    // The language cookie switches the page to English, and the page then offers a form to switch
    // back to French.
    customer.set_cookie("orva_lang", "en");
    const HttpResponse page = customer.get("/r/" + token);
    EXPECT_THAT(page.body, HasSubstr("<html lang=\"en\""));
    EXPECT_TRUE(shows(page.body, "Ready for pickup"));
    EXPECT_TRUE(has_markup(page.body, "action=\"/set-lang/fr\""));
}

// ---- The quote, decided by the client.

TEST_F(PortalPages, ClientAcceptsOrRefusesTheQuoteWithinItsValidity)
{
    // Each case sets a quote validity date far in the future or in the past, then posts accept or
    // refuse. Late acceptance is refused with an expired message and leaves the status at devis,
    // while refusal works whatever the date.
    struct Case {
        const char* name;
        const char* valid_until;
        const char* action;
        const char* msg;
        const char* status_after;
    };
    const Case cases[] = {
        {"accepted in time", "2099-12-31", "accept", "?msg=accepted", "reçu"},
        {"accepted too late", "2020-01-01", "accept", "?msg=expired", "devis"},
        {"refused in time", "2099-12-31", "refuse", "?msg=refused", "annulé"},
        {"refused too late", "2020-01-01", "refuse", "?msg=refused", "annulé"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a distinct reference because all four repairs share the fixture's client.
        const std::int64_t id = repair("devis", "ORV-DEV" + std::to_string(++number));
        execute(std::string("UPDATE repairs SET estimated_cost = 25000, devis_notes = 'Écran et vitre neufs', "
                            "devis_valid_until = '") + c.valid_until + "' WHERE id = " + std::to_string(id));
        const std::string token = token_of(id);
        HttpClient customer = m_server->client();
        const HttpResponse page = customer.get("/r/" + token);
        EXPECT_TRUE(shows(page.body, "25 000"));
        EXPECT_TRUE(shows(page.body, "Écran et vitre neufs"));
        const HttpResponse decided = customer.post_form("/r/" + token + "/" + c.action, {});
        EXPECT_EQ(decided.status, 303);
        // The redirect carries the outcome in msg. Acceptance moves the status to reçu and refusal
        // to annulé; neither sets completed_at.
        EXPECT_EQ(decided.location(), "/r/" + token + c.msg);
        EXPECT_EQ(stored(id).status, c.status_after);
        EXPECT_FALSE(stored(id).completed_at.has_value());
        const HttpResponse after = customer.get(decided.location());
        // Once the quote is decided, its amount and notes leave the page.
        if (std::string(c.status_after) != "devis") {
            EXPECT_FALSE(shows(after.body, "25 000")) << "the estimate leaves with the quote";
            EXPECT_FALSE(shows(after.body, "Écran et vitre neufs"));
        }
    }
}

TEST_F(PortalPages, SecondAcceptanceFindsTheRepairReceivedAndSaysNothing)
{
    const std::int64_t id = repair("devis");
    const std::string token = token_of(id);
    HttpClient customer = m_server->client();
    EXPECT_EQ(customer.post_form("/r/" + token + "/accept", {}).location(), "/r/" + token + "?msg=accepted");
    // The second acceptance finds the status already reçu and redirects without a message; the
    // page then has no accept form.
    EXPECT_EQ(customer.post_form("/r/" + token + "/accept", {}).location(), "/r/" + token);
    const HttpResponse page = customer.get("/r/" + token);
    EXPECT_TRUE(shows(page.body, "Appareil reçu"));
    EXPECT_FALSE(has_markup(page.body, "/accept\""));
}

// ---- The staff's side.

TEST_F(PortalPages, SharingWithoutTelephoneGivesTheLinkToTheStaff)
{
    const std::int64_t client_id = support::create_client("Sans", "0101010101", m_shop.id).id;
    // The phone is blanked after creation, so sharing cannot reach the client and instead returns
    // the link to staff in the success banner.
    execute("UPDATE clients SET phone = '' WHERE id = " + std::to_string(client_id));
    const std::int64_t id =
        support::add_repair({.client_id = client_id, .reference = "ORV-NOTL", .boutique_id = m_shop.id});
    HttpClient secretary = sign_in("secretariat");
    const HttpResponse shared = secretary.post_form(repair_path(id) + "/portal/share", {});
    ASSERT_EQ(shared.status, 303);
    const std::string link = base_url() + "/r/" + *stored(id).portal_token;
    EXPECT_EQ(shared.location(), repair_path(id) + "?success=" + web::percent_encode("Lien : " + link));
    EXPECT_TRUE(shows(secretary.get(shared.location()).body, "Lien : " + link));

    HttpClient other_shop = sign_in("secretariat", support::add_boutique("Yopougon").id);
    // A secretary attached to another shop is sent back to the repair with no success message.
    EXPECT_EQ(other_shop.post_form(repair_path(id) + "/portal/share", {}).location(), repair_path(id));
}

TEST_F(PortalPages, PublicAddressBeginsEveryTrackingLink)
{
    const std::int64_t id = repair("reçu");
    // The address is saved with a trailing slash. Links join it without doubling the slash, and
    // the same prefix appears on the printed deposit ticket.
    ASSERT_TRUE(core::save_settings(std::nullopt, std::nullopt, std::nullopt, "https://atelier.exemple.ci/").ok);
    HttpClient admin = sign_in("admin");
    const std::string link = "https://atelier.exemple.ci/r/" + token_of(id);
    EXPECT_TRUE(has_markup(admin.get(repair_path(id)).body, "href=\"" + link + "\""));
    EXPECT_EQ(admin.post_form(repair_path(id) + "/portal/share", {}).location(),
        repair_path(id) + "?success=" + web::percent_encode("Lien : " + link));
    const std::string bytes = admin.get(repair_path(id) + "/deposit.bin").body;
    EXPECT_THAT(documents::read_ticket(bytes).texts(), ::testing::Contains(::testing::StartsWith("https://atelier.exemple.ci/r/")));
}

TEST_F(PortalPages, AdministratorSetsAndClearsThePublicAddress)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse saved = admin.post_form("/admin/settings/general", {{"public_url", "https://atelier.exemple.ci/"}});
    EXPECT_TRUE(shows(saved.body, "Paramètres enregistrés"));
    EXPECT_TRUE(has_markup(saved.body, "name=\"public_url\""));
    // The stored address is shown without its trailing slash.
    EXPECT_TRUE(has_markup(saved.body, "value=\"https://atelier.exemple.ci\""));

    // An address without a scheme is refused. A later post without the field keeps the stored
    // address, and a blank value clears it.
    const HttpResponse refused = admin.post_form("/admin/settings/general", {{"public_url", "atelier.exemple.ci"}});
    // The page escapes the apostrophes its own way: the message is looked for between them.
    EXPECT_TRUE(shows(refused.body, "adresse publique doit commencer par http:// ou https:// suivi du nom de"));
    admin.post_form("/admin/settings/general", {{"default_currency", "XOF"}});
    EXPECT_EQ(core::get_public_url(), "https://atelier.exemple.ci") << "refused, then absent: kept";
    admin.post_form("/admin/settings/general", {{"public_url", " "}});
    EXPECT_EQ(core::get_public_url(), "") << "emptied: the request's own address again";
}

TEST_F(PortalPages, StaffDecideTheQuoteWhateverItsValidity)
{
    const std::int64_t accepted = repair("devis", "ORV-ACC1");
    const std::int64_t refused = repair("devis", "ORV-REF1");
    // With no WHERE clause, every quote is expired, yet staff can still accept and refuse them.
    execute("UPDATE repairs SET devis_valid_until = '2020-01-01'");
    HttpClient secretary = sign_in("secretariat");
    EXPECT_TRUE(has_markup(secretary.get(repair_path(accepted)).body, "action=\"/repairs/" + std::to_string(accepted) +
                                                                          "/devis/accept\""));
    EXPECT_EQ(secretary.post_form(repair_path(accepted) + "/devis/accept", {}).location(), repair_path(accepted));
    EXPECT_EQ(secretary.post_form(repair_path(refused) + "/devis/refuse", {}).location(), repair_path(refused));
    EXPECT_EQ(stored(accepted).status, "reçu");
    EXPECT_EQ(stored(refused).status, "annulé");

    // A repair in the fixture's shop is out of reach for a secretary of another shop: the post
    // redirects and the status stays devis.
    const std::int64_t elsewhere = repair("devis", "ORV-ELSE");
    HttpClient other_shop = sign_in("secretariat", support::add_boutique("Yopougon").id);
    EXPECT_EQ(other_shop.post_form(repair_path(elsewhere) + "/devis/accept", {}).location(), repair_path(elsewhere));
    EXPECT_EQ(stored(elsewhere).status, "devis");
}

TEST_F(PortalPages, SignaturesAreJsonAnswersAndOnlyTheDropOffOneIsPublic)
{
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string answer;
    };
    // The cases run in order against one repair. Wrong shape, kind, image type, data type and size
    // are rejected, then two saves follow. The 80000-character data is wrapped in whitespace that
    // is trimmed before the size check and before storing, as the check after the loop shows.
    const Case cases[] = {
        {"not an object", "[1, 2]", 400, R"({"ok":false,"error":"format invalide"})"},
        {"another kind", signature_json("livraison", png_of_length(100)), 400,
            R"({"ok":false,"error":"kind invalide"})"},
        {"a JPEG", signature_json("depot", "data:image/jpeg;base64,/9j/4AAQ"), 400,
            R"({"ok":false,"error":"format invalide"})"},
        {"data not a text", R"({"kind": "depot", "data": 12})", 400, R"({"ok":false,"error":"format invalide"})"},
        {"80 001 characters", signature_json("depot", png_of_length(80001)), 400,
            R"({"ok":false,"error":"signature trop volumineuse"})"},
        {"80 000 characters", signature_json("depot", "  " + png_of_length(80000) + "\n"), 200, R"({"ok":true})"},
        {"the pickup", signature_json("retrait", png_of_length(300)), 200, R"({"ok":true})"},
    };
    const std::int64_t id = repair("prêt");
    HttpClient technician = sign_in("technicien");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse answer = post_signature(technician, id, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.answer);
    }
    EXPECT_EQ(stored(id).signature_depot, png_of_length(80000));
    EXPECT_EQ(stored(id).signature_retrait, png_of_length(300));
    // The public page embeds the drop-off signature but not the pickup one.
    const std::string portal = m_server->client().get("/r/" + token_of(id)).body;
    EXPECT_TRUE(has_markup(portal, png_of_length(80000)));
    EXPECT_FALSE(has_markup(portal, png_of_length(300) + "\""));

    // From another shop, a signature post reports the repair missing, while clear answers ok yet
    // leaves the signature in place.
    HttpClient other_shop = sign_in("technicien", support::add_boutique("Yopougon").id);
    const HttpResponse missing = post_signature(other_shop, id, signature_json("depot", png_of_length(50)));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"ok":false,"error":"réparation introuvable"})");
    const std::string clear_depot = R"({"kind": "depot"})";
    EXPECT_EQ(other_shop.post_json(repair_path(id) + "/signature/clear", clear_depot).body, R"({"ok":true})");
    EXPECT_TRUE(stored(id).signature_depot.has_value()) << "another shop's repair is untouched";

    EXPECT_EQ(technician.post_json(repair_path(id) + "/signature/clear", clear_depot).body, R"({"ok":true})");
    EXPECT_FALSE(stored(id).signature_depot.has_value());
    // A role without signature rights gets 403, and the pickup signature stays.
    EXPECT_EQ(sign_in("magasinier").post_json(repair_path(id) + "/signature/clear", R"({"kind": "retrait"})").status,
        403);
    EXPECT_TRUE(stored(id).signature_retrait.has_value());
}

// ---- The assistant's door.

TEST_F(PortalPages, AssistantDoorAnswersOnlyItsToken)
{
    repair("en_cours", "ORV-AWA1");
    // With no token configured, the endpoint answers a generic 404 body, even for an empty query,
    // so its presence is not revealed.
    EXPECT_EQ(ask_agent("?telephone=0707070707").status, 404);
    EXPECT_EQ(ask_agent("?telephone=0707070707").body, R"({"detail":"Not Found"})");
    EXPECT_EQ(ask_agent("").status, 404) << "a closed door says nothing about its query";

    write_agent_file(R"({"token": "jeton-du-fichier", "numero": "2250700000001"})");
    {
        // While the environment token is set, it takes precedence and the file's token is refused.
        // Once the scope ends, the file's token alone opens the door again.
        const support::ScopedEnv environment("ORVA_AGENT_TOKEN", AGENT_TOKEN);
        struct Case {
            const char* name;
            std::string query;
            std::optional<std::string> token;
            int status;
        };
        // Header checks give 401; input checks give 422. A missing telephone, a 41-character
        // telephone, a 7-digit number and a 21-character reference are all rejected. A number
        // written with country code and spaces still matches the seeded client.
        const Case cases[] = {
            {"no header", "?telephone=0707070707", std::nullopt, 401},
            {"the file's token", "?telephone=0707070707", "jeton-du-fichier", 401},
            {"no telephone", "", AGENT_TOKEN, 422},
            {"41 characters", "?telephone=" + std::string(41, '0'), AGENT_TOKEN, 422},
            {"7 digits", "?telephone=0707070", AGENT_TOKEN, 422},
            {"a reference of 21 characters", "?telephone=0707070707&reference=" + std::string(21, 'A'), AGENT_TOKEN,
                422},
            {"a known number", "?telephone=%2B225%2007%2007%2007%2007%2007", AGENT_TOKEN, 200},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ask_agent(c.query, c.token).status, c.status);
        }
        EXPECT_EQ(ask_agent("?telephone=0707070707", std::nullopt).body, R"({"detail":"Jeton agent invalide"})");
        EXPECT_EQ(ask_agent("?telephone=0707070").body, R"({"detail":"Numéro de téléphone inexploitable"})");
        // The reference matches regardless of case. The answer gives the client's first name and
        // the repair's public status label and shop, with a null quote amount when there is no
        // quote.
        const json answer = json::parse(ask_agent("?telephone=0707070707&reference=orv-awa1").body);
        EXPECT_EQ(answer["client_connu"], true);
        EXPECT_EQ(answer["prenom"], "Awa");
        ASSERT_EQ(answer["reparations"].size(), 1U);
        EXPECT_EQ(answer["reparations"][0]["statut_libelle"], "Réparation en cours");
        EXPECT_EQ(answer["reparations"][0]["boutique"], "Kadrix Cocody");
        EXPECT_TRUE(answer["reparations"][0]["devis_montant"].is_null());
        // An unknown number gets a fixed empty answer rather than an error.
        EXPECT_EQ(json::parse(ask_agent("?telephone=0101010101").body),
            json::parse(R"({"client_connu": false, "prenom": null, "reparations": []})"));
    }
    EXPECT_EQ(ask_agent("?telephone=0707070707", "jeton-du-fichier").status, 200) << "the file's token, alone";
}
