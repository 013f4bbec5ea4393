/*
 * Drives the repair pages over HTTP through a test server with the sign-in, repair and photo
 * routes, signing in under various roles and shops. Each test seeds rows straight into the
 * database through support helpers, sends requests, and then checks both the answer (status,
 * redirect target, markup) and the stored state, read back through the repair service or raw SQL.
 * One client row is made per test in the fixture's constructor, and the repair helper attaches
 * every repair it creates to that client. Refusals either re-render a page with 200 and a message,
 * answer 422 for malformed fields, or redirect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "db/session.h"
#include "db/values.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/diagnostic_service.h"
#include "services/photo_service.h"
#include "services/repair_service.h"
#include "support/database.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_repairs.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using support::HttpClient;
using support::HttpResponse;

namespace {

// Only these three route groups are registered, so any path outside them is unknown to this
// server.
server::Application repair_application()
{
    return admin_test::application_with(
        {web::register_auth_routes, web::register_repair_routes, web::register_photo_routes});
}

// Every repair route is this path plus a suffix, e.g. id 7 gives /repairs/7 and its photos live
// under /repairs/7/photos.
std::string path_of(std::int64_t repair_id)
{
    return "/repairs/" + std::to_string(repair_id);
}

// Fixture for the repair tests: each test gets a running server built from repair_application and
// a fresh client to hang repairs on.
class RepairPages : public admin_test::AdminServer {
protected:
    // The client is created here, before any test body runs, with no shop; its name and phone are
    // the strings the masking tests look for or expect hidden.
    RepairPages()
        : AdminServer(repair_application),
          m_client(support::create_client("Koné", "0707070707", std::nullopt, "Awa"))
    {
    }

    // Reads the repair back in its own session, so the check sees what was committed; an empty
    // result means the row is gone, which the deletion test relies on.
    static std::optional<records::Repair> stored(std::int64_t repair_id)
    {
        db::Session session;
        return repair_service::find_repair(session, repair_id);
    }

    // Runs a query yielding one integer, used for counts, stock levels and ids; each call opens
    // its own session.
    static std::int64_t scalar(const std::string& sql)
    {
        db::Session session;
        return support::query_int(session, sql);
    }

    /// A repair of the test's client, written straight into the database.
    std::int64_t repair(const std::string& status = "reçu", std::optional<std::int64_t> boutique_id = std::nullopt,
        const std::string& reference = "ORV-TEST")
    {
        // With the defaults this is a received repair of no shop, which the ownership test shows
        // any shop's technician may open; tests pass a shop or a distinct reference when the list
        // or ownership matters.
        return support::add_repair(
            {.client_id = m_client.id, .reference = reference, .boutique_id = boutique_id, .status = status});
    }

    // Current stock of a component, read straight from its row to watch how adds, removals and
    // deletions move it.
    static std::int64_t stock_of(std::int64_t component_id)
    {
        return scalar("SELECT quantity FROM components WHERE id = " + std::to_string(component_id));
    }

    // Posts one file as a multipart form with a kind and a fixed note; the declared content type
    // is passed apart from the bytes so a test can make them disagree.
    static HttpResponse upload(HttpClient& client, std::int64_t repair_id, const std::string& content,
        const std::string& mime, const std::string& kind = "before")
    {
        return client.post_multipart(path_of(repair_id) + "/photos", {{"kind", kind}, {"note", "rayure"}},
            {web::UploadedFile{.field = "file", .filename = "IMG_2041.JPG", .content_type = mime, .content = content}});
    }

    // The client every repair() row belongs to.
    records::Client m_client;
};

} // namespace

// ---- Guards.

TEST_F(RepairPages, AnonymousVisitorIsSentToSignIn)
{
    const std::int64_t id = repair();
    HttpClient anonymous = m_server->client();
    // Every protected GET redirects with 303 to sign-in, with the requested path percent-encoded
    // in next, including the list fragment and a photo path.
    for (const std::string& path : {std::string("/repairs"), std::string("/repairs/list"), std::string("/repairs/new"),
             path_of(id), path_of(id) + "/photos/1"}) {
        SCOPED_TRACE(path);
        const HttpResponse answer = anonymous.get(path);
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), "/login?next=" + web::percent_encode(path));
    }
    // A POST is sent to the bare sign-in page without a next value, and the repair it aimed at
    // stays in place.
    EXPECT_EQ(anonymous.post_form(path_of(id) + "/delete", {}).location(), "/login");
    EXPECT_TRUE(stored(id).has_value());
}

TEST_F(RepairPages, RolesAreRefusedWhatTheirPermissionsLeaveOut)
{
    const std::int64_t id = repair();
    // The storekeeper may view a repair but not open intake or change its status; the technician
    // may not delete. Each refusal is 403 and the status stays as it was.
    HttpClient storekeeper = sign_in("magasinier");
    EXPECT_EQ(storekeeper.get(path_of(id)).status, 200);
    EXPECT_EQ(storekeeper.get("/repairs/new").status, 403);
    EXPECT_EQ(storekeeper.post_form(path_of(id) + "/status", {{"status", "diagnostic"}}).status, 403);
    HttpClient technician = sign_in("technicien");
    EXPECT_EQ(technician.post_form(path_of(id) + "/delete", {}).status, 403);
    EXPECT_EQ(stored(id)->status, "reçu");
}

TEST_F(RepairPages, FixedPathsComeBeforeTheRepairNumber)
{
    HttpClient admin = sign_in("admin");
    // Fixed paths such as new and list are routed before the numeric id pattern; a non-numeric id
    // is 422, and an unknown numeric id redirects to the list.
    EXPECT_EQ(admin.get("/repairs/new").status, 200);
    EXPECT_EQ(admin.get("/repairs/list").status, 200);
    EXPECT_EQ(admin.get("/repairs/abc").status, 422);
    EXPECT_EQ(admin.get("/repairs/999").location(), "/repairs");
}

// ---- List and live search.

TEST_F(RepairPages, ListShowsTheShopsRepairsNamedAsTheRoleMaySee)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    repair("reçu", plateau, "ORV-PLAT");
    repair("prêt", yopougon, "ORV-YOPO");
    repair("reçu", std::nullopt, "ORV-NONE");

    HttpClient admin = sign_in("admin");
    const HttpResponse all = admin.get("/repairs");
    ASSERT_EQ(all.status, 200);
    for (const char* reference : {"ORV-PLAT", "ORV-YOPO", "ORV-NONE"})
        EXPECT_TRUE(shows(all.body, reference)) << reference;
    EXPECT_TRUE(shows(all.body, "Awa Koné"));
    // The full page carries the live-search attribute pointing at the list fragment route.
    EXPECT_TRUE(has_markup(all.body, "hx-get=\"/repairs/list\""));

    // A technician of one shop sees only that shop's repairs, neither another shop's nor those of
    // no shop, and the client shows as a number instead of a name.
    HttpClient technician = sign_in("technicien", plateau);
    const HttpResponse ours = technician.get("/repairs");
    EXPECT_TRUE(shows(ours.body, "ORV-PLAT"));
    EXPECT_FALSE(shows(ours.body, "ORV-YOPO"));
    EXPECT_FALSE(shows(ours.body, "ORV-NONE")) << "a shop's list leaves out the repairs of no shop";
    EXPECT_TRUE(shows(ours.body, "Client #" + std::to_string(m_client.id)));
    EXPECT_FALSE(shows(ours.body, "Koné"));
}

TEST_F(RepairPages, LiveSearchAndStatusFilterAnswerTheTableAlone)
{
    repair("reçu", std::nullopt, "ORV-AB12");
    repair("prêt", std::nullopt, "ORV-CD34");
    HttpClient admin = sign_in("admin");
    // The plus signs decode to spaces around the term, which is trimmed and still matches the
    // reference in another case; with HX-Request the answer is the table alone, without an html
    // document.
    const HttpResponse search = admin.get("/repairs/list?search=+ab1+", {{"HX-Request", "true"}});
    ASSERT_EQ(search.status, 200);
    EXPECT_FALSE(has_markup(search.body, "<html"));
    EXPECT_TRUE(shows(search.body, "ORV-AB12"));
    EXPECT_FALSE(shows(search.body, "ORV-CD34"));
    // The status filter takes the status value with its accented letter percent-encoded as UTF-8.
    const HttpResponse ready = admin.get("/repairs/list?status_filter=pr%C3%AAt");
    EXPECT_TRUE(shows(ready.body, "ORV-CD34"));
    EXPECT_FALSE(shows(ready.body, "ORV-AB12"));
    // A search term of 121 characters is over the limit and refused with 422.
    EXPECT_EQ(admin.get("/repairs/list?search=" + std::string(121, 'a')).status, 422);
}

// ---- Intake.

TEST_F(RepairPages, IntakeFormPicksTheClientAndTheShopsWarranty)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    {
        // The printer settings set a shop's warranty; written here as they would store it.
        db::Session session;
        db::Transaction tx(session);
        // Every shop row gets 30 days, so the form opened by the secretary of this shop should
        // prefill that value.
        session.execute("UPDATE boutiques SET garantie_jours = 30");
        tx.commit();
    }
    HttpClient secretary = sign_in("secretariat", plateau);
    const HttpResponse form = secretary.get("/repairs/new?client_id=" + std::to_string(m_client.id));
    ASSERT_EQ(form.status, 200);
    EXPECT_TRUE(shows(form.body, "Awa Koné"));
    EXPECT_TRUE(has_markup(form.body, "name=\"client_id\" value=\"" + std::to_string(m_client.id) + "\""));
    EXPECT_TRUE(has_markup(form.body,
        "name=\"warranty_days\" type=\"number\" min=\"0\" step=\"1\" inputmode=\"numeric\" value=\"30\""));
    EXPECT_FALSE(has_markup(form.body, "name=\"boutique_id\"")) << "staff of a shop take devices in for it";

    // A technician with no shop opens the form with the client masked as a number and the phone
    // hidden; a non-numeric client_id is 422.
    HttpClient technician = sign_in("technicien");
    const HttpResponse masked = technician.get("/repairs/new?client_id=" + std::to_string(m_client.id));
    EXPECT_EQ(masked.status, 200);
    EXPECT_TRUE(shows(masked.body, "Client #" + std::to_string(m_client.id)));
    EXPECT_FALSE(shows(masked.body, "0707070707"));
    EXPECT_EQ(technician.get("/repairs/new?client_id=x").status, 422);
}

TEST_F(RepairPages, IntakeCreatesTheRepairInTheUsersShop)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    HttpClient secretary = sign_in("secretariat", plateau);
    // The form names another shop and carries odd money fields on purpose: the shop must come from
    // the signed-in user, a deposit written with a comma is dropped to 0, and an empty warranty
    // falls back to 90 days.
    const HttpResponse answer = secretary.post_form("/repairs/new",
        {{"client_id", std::to_string(m_client.id)}, {"device_brand", "Apple"}, {"device_model", "iPhone 12"},
            {"problem_desc", "Écran cassé\r\nne s'allume plus"}, {"priority", "high"}, {"estimated_cost", "45000"},
            {"deposit_amount", "10000,5"}, {"warranty_days", ""}, {"boutique_id", std::to_string(yopougon)},
            {"technician_id", ""}});
    ASSERT_EQ(answer.status, 303) << answer.body;
    // The new id is parsed from the redirect target, after the /repairs/ prefix.
    const std::int64_t id = std::stoll(answer.location().substr(std::string("/repairs/").size()));
    const records::Repair created = *stored(id);
    EXPECT_EQ(created.boutique_id, plateau) << "not another shop's, whatever the form says";
    EXPECT_EQ(created.device_model, "iPhone 12");
    // The carriage return and line feed in the description are stored unchanged.
    EXPECT_EQ(created.problem_desc, "Écran cassé\r\nne s'allume plus");
    EXPECT_EQ(created.priority, "high");
    EXPECT_EQ(created.estimated_cost, 45000.0);
    EXPECT_EQ(created.deposit_amount, 0.0) << "a number with a comma is dropped";
    EXPECT_EQ(created.warranty_days, 90);
    EXPECT_EQ(created.status, "reçu");
}

TEST_F(RepairPages, RefusedIntakeShowsTheMessageWithThePickedClient)
{
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const records::Client theirs = support::create_client("Bamba", "0703", yopougon);
    const records::Client inactive = support::create_client("Yao", "0102");
    {
        db::Session session;
        db::Transaction tx(session);
        // Deactivates the client through its name column so the intake meets an inactive client.
        session.execute("UPDATE clients SET actif = 0 WHERE nom = 'Yao'");
        tx.commit();
    }
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    HttpClient secretary = sign_in("secretariat", plateau);
    struct Case {
        std::string client_id;
        std::string message;
    };
    // Each case re-renders the form with 200 and a message: an inactive client, a client of
    // another shop, which reads as not found, and an empty id, which is a required field.
    const Case cases[] = {
        {std::to_string(inactive.id), "Ce client est inactif. Réactivez-le d'abord."},
        {std::to_string(theirs.id), "Client introuvable"},
        {"", "client_id : champ obligatoire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client_id);
        const HttpResponse answer =
            secretary.post_form("/repairs/new", {{"client_id", c.client_id}, {"device_brand", "Tecno"}});
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, c.message)) << answer.body.substr(0, 300);
    }
    // An unknown priority is refused with the list of allowed values, and the picked client's name
    // is shown again on the form.
    const HttpResponse bad_priority = secretary.post_form("/repairs/new",
        {{"client_id", std::to_string(inactive.id)}, {"priority", "urgente"}});
    EXPECT_TRUE(shows(bad_priority.body, "priority invalide ('urgente'); attendu: low, medium, high, urgent"));
    EXPECT_TRUE(shows(bad_priority.body, "Yao")) << "the picked client is filled in again";

    const HttpResponse typed = secretary.post_form("/repairs/new",
        {{"client_id", std::to_string(inactive.id)}, {"device_brand", "Tecno"}, {"serial_number", "35 <IMEI>"},
            {"problem_desc", "Écran cassé\nne charge plus"}, {"estimated_cost", "15000"}, {"warranty_days", "180"},
            {"priority", "high"}, {"status", "devis"}});
    // Every typed field comes back HTML-escaped, with the chosen priority and status marked
    // selected, so nothing has to be typed again after a refusal.
    for (const char* kept : {"value=\"Tecno\"", "value=\"35 &lt;IMEI&gt;\"", ">Écran cassé\nne charge plus</textarea>",
             "value=\"15000\"", "value=\"180\"", "<option value=\"high\" selected>",
             "<option value=\"devis\" selected>"})
        EXPECT_THAT(typed.body, HasSubstr(kept)) << "what was typed comes back after a refusal";
    // None of the refused posts above created a repair.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM repairs"), 0);
}

// ---- A repair's page.

TEST_F(RepairPages, OpeningARepairCreatesItsPortalTokenOnce)
{
    const std::int64_t id = repair();
    EXPECT_FALSE(stored(id)->portal_token.has_value());
    HttpClient technician = sign_in("technicien");
    // The first view creates the portal token; the page links to /r/ followed by it on the
    // server's own host and port.
    const HttpResponse first = technician.get(path_of(id));
    ASSERT_EQ(first.status, 200);
    const std::optional<std::string> token = stored(id)->portal_token;
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(has_markup(first.body,
        "href=\"http://127.0.0.1:" + std::to_string(m_server->port()) + "/r/" + *token + "\""));
    // A second view must keep the same token, not make a new one.
    technician.get(path_of(id));
    EXPECT_EQ(stored(id)->portal_token, token);
}

TEST_F(RepairPages, AnotherShopsRepairIsMissingAndARepairOfNoShopIsEveryonesOwn)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const std::int64_t theirs = repair("reçu", yopougon);
    const std::int64_t shared = repair("reçu", std::nullopt, "ORV-SHRD");
    HttpClient technician = sign_in("technicien", plateau);
    // For another shop's repair the page and every listed POST redirect to the list as if it did
    // not exist; the fields sent cover what each route reads.
    for (const std::string& suffix : {std::string(), std::string("/update"), std::string("/status"),
             std::string("/components/add"), std::string("/components/1/remove")}) {
        SCOPED_TRACE(suffix);
        const HttpResponse answer = suffix.empty()
            ? technician.get(path_of(theirs))
            : technician.post_form(path_of(theirs) + suffix,
                  {{"status", "diagnostic"}, {"component_id", "1"}, {"diagnostic", "vu"}});
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), "/repairs");
    }
    // Nothing was changed and no portal token was made for that repair.
    EXPECT_EQ(stored(theirs)->status, "reçu");
    EXPECT_FALSE(stored(theirs)->portal_token.has_value());
    // A repair of no shop opens for a shop's technician.
    EXPECT_EQ(technician.get(path_of(shared)).status, 200);
}

TEST_F(RepairPages, EditingLeavesEmptyAndUnreadableFieldsAsTheyWere)
{
    const std::int64_t id = repair();
    HttpClient technician = sign_in("technicien");
    ASSERT_EQ(technician.post_form(path_of(id) + "/update",
                  {{"diagnostic", "Connecteur oxydé"}, {"estimated_cost", "20000"}}).status, 303);
    // Second update: an empty diagnostic and a cost with a comma keep their earlier values, while
    // the valid fields are written.
    const HttpResponse answer = technician.post_form(path_of(id) + "/update",
        {{"diagnostic", ""}, {"estimated_cost", "12,5"}, {"final_cost", "30000"}, {"travaux", "Connecteur changé"}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), path_of(id));
    const records::Repair after = *stored(id);
    EXPECT_EQ(after.diagnostic, "Connecteur oxydé");
    EXPECT_EQ(after.estimated_cost, 20000.0);
    EXPECT_EQ(after.final_cost, 30000.0);
    EXPECT_EQ(after.travaux, "Connecteur changé");

    // An unknown technician id is refused by re-rendering the page with 200 and a message instead
    // of redirecting.
    const HttpResponse refused = technician.post_form(path_of(id) + "/update", {{"technician_id", "999"}});
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(shows(refused.body, "Technicien #999 introuvable"));
}

TEST_F(RepairPages, StatusFormFollowsTheWorkflowAndKeepsTheNote)
{
    const std::int64_t id = repair();
    HttpClient technician = sign_in("technicien");
    // From received, ready is not an allowed next status; the refusal is a 200 page naming both
    // statuses.
    const HttpResponse refused = technician.post_form(path_of(id) + "/status", {{"status", "prêt"}, {"note", "x"}});
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(shows(refused.body, "Transition non autorisée : 'reçu' → 'prêt'"));
    EXPECT_FALSE(has_markup(refused.body, "id=\"component_id\"")) << "a re-render carries its message instead";

    const HttpResponse invalid = technician.post_form(path_of(id) + "/status", {{"status", "fini"}});
    EXPECT_TRUE(shows(invalid.body, "status invalide ('fini')"));

    // The note is sent with spaces around it and must be stored trimmed.
    const HttpResponse moved =
        technician.post_form(path_of(id) + "/status", {{"status", "diagnostic"}, {"note", "  Écran à changer "}});
    EXPECT_EQ(moved.status, 303);
    EXPECT_EQ(moved.location(), path_of(id));
    EXPECT_EQ(stored(id)->status, "diagnostic");
    // The count covers every history row of this repair after one move, and exactly one row holds
    // the trimmed note.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM repair_history WHERE repair_id = " + std::to_string(id)), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM repair_history WHERE note = 'Écran à changer'"), 1);

    // A missing or empty status is malformed and answered 422, not re-rendered as a refusal.
    EXPECT_EQ(technician.post_form(path_of(id) + "/status", {{"note", "sans statut"}}).status, 422);
    EXPECT_EQ(technician.post_form(path_of(id) + "/status", {{"status", ""}}).status, 422);

    const HttpResponse page = technician.get(path_of(id));
    // After the move to diagnostic the page offers only the allowed next statuses as buttons.
    EXPECT_TRUE(has_markup(page.body, "name=\"status\" value=\"en_cours\""));
    EXPECT_TRUE(has_markup(page.body, "name=\"status\" value=\"en_attente_pièces\""));
    EXPECT_FALSE(has_markup(page.body, "name=\"status\" value=\"prêt\"")) << "only the allowed next statuses";
}

// ---- Components.

TEST_F(RepairPages, ComponentFormNeverTakesMoreThanTheStockAndRemovalGivesItBack)
{
    const std::int64_t id = repair();
    // Two pieces in stock at 5000 each.
    const std::int64_t glass = support::add_component({.reference = "VIT-01", .name = "Vitre", .quantity = 2,
        .unit_price = 5000});
    HttpClient technician = sign_in("technicien");
    // Asking for 3 of 2 is refused with the available count shown, and the stock is untouched.
    const HttpResponse too_many = technician.post_form(
        path_of(id) + "/components/add", {{"component_id", std::to_string(glass)}, {"quantity", "3"}});
    EXPECT_EQ(too_many.status, 200);
    EXPECT_TRUE(shows(too_many.body, "Stock insuffisant ou modifié concurremment (2 disponible)"));
    EXPECT_EQ(stock_of(glass), 2);

    // Two adds with an empty quantity take one piece each, at 6000 and then 9000; the checks
    // expect a usage of 2 priced at 6000 and a stock of 0.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(technician.post_form(path_of(id) + "/components/add",
                      {{"component_id", std::to_string(glass)}, {"quantity", ""}, {"unit_price", i ? "9000" : "6000"}})
                      .location(),
            path_of(id));
    EXPECT_EQ(stock_of(glass), 0);
    EXPECT_EQ(scalar("SELECT quantity FROM repair_components"), 2);
    EXPECT_EQ(scalar("SELECT CAST(unit_price_at_use AS INTEGER) FROM repair_components"), 6000);

    // Removal is addressed by the component id, gives back both pieces and leaves no usage row.
    EXPECT_EQ(technician.post_form(path_of(id) + "/components/" + std::to_string(glass) + "/remove", {}).location(),
        path_of(id));
    EXPECT_EQ(stock_of(glass), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM repair_components"), 0);
}

TEST_F(RepairPages, ComponentFormRefusesMalformedFieldsBeforeAnything)
{
    const std::int64_t id = repair();
    const std::int64_t glass = support::add_component({.reference = "VIT-01", .name = "Vitre", .quantity = 5});
    HttpClient technician = sign_in("technicien");
    // Missing, empty and non-numeric component ids, a non-numeric quantity and a price written
    // with a comma are each 422, and the stock stays at 5.
    const web::NameValues malformed[] = {
        {{"quantity", "1"}},
        {{"component_id", ""}},
        {{"component_id", "vitre"}},
        {{"component_id", std::to_string(glass)}, {"quantity", "deux"}},
        {{"component_id", std::to_string(glass)}, {"unit_price", "12,5"}},
    };
    for (const web::NameValues& fields : malformed) {
        SCOPED_TRACE(fields.back().first + "=" + fields.back().second);
        EXPECT_EQ(technician.post_form(path_of(id) + "/components/add", fields).status, 422);
    }
    EXPECT_EQ(stock_of(glass), 5);
}

// ---- Diagnosis.

TEST_F(RepairPages, DiagnosisRanksTheLocalFaultsAndRecordsTheEventOnTheRepair)
{
    {
        db::Session session;
        // Stores one fault in the smartphone domain with a single weighted cause and its
        // procedure, as the local fault base would hold it.
        diagnostic_service::store_faults(session,
            {{.id = "f-black", .domaine = "smartphone", .symptom = "écran noir après une chute",
                .probable_causes = R"([{"cause": "Nappe LCD débranchée", "weight": 0.8,
                    "procedure": "Ouvrir, rebrancher la nappe"}])",
                .updated_at = core::now_utc()}});
    }
    const std::int64_t id = repair();
    HttpClient technician = sign_in("technicien");
    const std::string opened = technician.get(path_of(id)).body;
    EXPECT_THAT(opened, HasSubstr("value=\"smartphone\"")) << "the domain the fault base knows is proposed";

    // The symptom is trimmed and still matches the stored one although a word differs; the only
    // cause is ranked at 100 %, and one event is recorded with the empty device model stored as
    // NULL.
    const HttpResponse answer = technician.post_form(path_of(id) + "/diagnose",
        {{"symptom", "  écran noir après chute "}, {"domaine", "smartphone"}, {"device_model", ""}});
    EXPECT_EQ(answer.status, 200);
    for (const char* shown : {"D&#39;après la base locale des pannes (hors ligne)", "Nappe LCD débranchée", "100 %",
             "Ouvrir, rebrancher la nappe", "écran noir après chute</textarea>"})
        EXPECT_THAT(answer.body, HasSubstr(shown));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM diagnostic_events WHERE repair_id = " + std::to_string(id) +
                     " AND symptom = 'écran noir après chute' AND domaine = 'smartphone' AND device_model IS NULL"),
        1);

    // With HX-Request the answer is a fragment; naming a device model finds no cause for that
    // model, yet a second event is still recorded.
    const HttpResponse fragment = technician.post_form(path_of(id) + "/diagnose",
        {{"symptom", "écran noir"}, {"domaine", "smartphone"}, {"device_model", "Galaxy A12"}}, {{"HX-Request", "true"}});
    EXPECT_THAT(fragment.body, Not(HasSubstr("<html")));
    EXPECT_THAT(fragment.body, HasSubstr("Aucune cause connue pour ce symptôme.")) << "no fault of that model";
    EXPECT_THAT(fragment.body, HasSubstr("Diagnostics de cette réparation"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM diagnostic_events"), 2);
}

TEST_F(RepairPages, DiagnosisRefusesAnIncompleteRequestAndFeedbackStaysOnItsRepair)
{
    const std::int64_t id = repair();
    const std::int64_t other = repair("reçu", std::nullopt, "ORV-AUTRE");
    HttpClient technician = sign_in("technicien");
    // A blank symptom and a 21-character domain are reported together on one re-rendered page, and
    // no event is recorded.
    const HttpResponse refused =
        technician.post_form(path_of(id) + "/diagnose", {{"symptom", "   "}, {"domaine", std::string(21, 'x')}});
    EXPECT_EQ(refused.status, 200);
    EXPECT_THAT(refused.body, HasSubstr("symptom : champ obligatoire; domaine : 20 caractères maximum"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM diagnostic_events"), 0);

    ASSERT_EQ(technician.post_form(path_of(id) + "/diagnose", {{"symptom", "ne charge plus"}, {"domaine", "tablette"}})
                  .status, 200);
    const std::string event = std::to_string(scalar("SELECT MAX(id) FROM diagnostic_events"));
    // An event cannot be given an outcome through another repair's path: 404.
    EXPECT_EQ(technician.post_form(path_of(other) + "/diagnoses/" + event + "/outcome", {{"chosen_cause", "Port"}})
                  .status, 404);
    const HttpResponse confirmed =
        technician.post_form(path_of(id) + "/diagnoses/" + event + "/outcome", {{"chosen_cause", "Port de charge"}});
    EXPECT_EQ(confirmed.status, 303);
    // The chosen cause marks the event resolved and leaves it not yet synced.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM diagnostic_events WHERE chosen_cause = 'Port de charge' AND resolved = 1 "
                     "AND synced = 0"), 1);
    // Following the redirect shows the confirmation on the repair's page.
    EXPECT_THAT(technician.get(confirmed.location()).body, HasSubstr("Cause retenue enregistrée."));
}

// ---- Deletion.

TEST_F(RepairPages, AdministratorDeletesARepairAndItsStockComesBack)
{
    const std::int64_t id = repair();
    const std::int64_t part = support::add_component({.reference = "BAT", .name = "Batterie", .quantity = 4});
    HttpClient admin = sign_in("admin");
    // Three of the four batteries are used before deleting.
    ASSERT_EQ(admin.post_form(path_of(id) + "/components/add", {{"component_id", std::to_string(part)},
                                                                  {"quantity", "3"}}).status, 303);
    const HttpResponse deleted = admin.post_form(path_of(id) + "/delete", {});
    EXPECT_EQ(deleted.status, 303);
    EXPECT_EQ(deleted.location(), "/repairs");
    EXPECT_FALSE(stored(id).has_value());
    // Deletion gives the used pieces back to stock.
    EXPECT_EQ(stock_of(part), 4);
    // Deleting an already deleted repair redirects to the list as well.
    EXPECT_EQ(admin.post_form(path_of(id) + "/delete", {}).location(), "/repairs");
}

// ---- Photos.

TEST_F(RepairPages, APhotoIsStoredServedAndDeleted)
{
    const std::int64_t id = repair();
    const std::string png = support::sample_image("png");
    HttpClient technician = sign_in("technicien");
    // The declared type is upper case and still accepted for PNG bytes.
    const HttpResponse uploaded = upload(technician, id, png, "IMAGE/PNG");
    EXPECT_EQ(uploaded.status, 303);
    EXPECT_EQ(uploaded.location(), path_of(id));
    db::Session session;
    const std::vector<records::RepairPhoto> photos = photo_service::list_photos_for_repair(session, id);
    ASSERT_EQ(photos.size(), 1U);
    EXPECT_EQ(photos[0].note, "rayure");
    // The uploader is recorded as the user who signed in last.
    EXPECT_EQ(photos[0].uploaded_by, m_last_user_id);
    const std::string photo_path = path_of(id) + "/photos/" + std::to_string(photos[0].id);

    const HttpResponse served = technician.get(photo_path);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, png);
    EXPECT_EQ(served.header("content-type"), "image/png");
    // Served inline under the stored filename, with the PNG type.
    EXPECT_EQ(served.header("content-disposition"), "inline; filename=\"" + photos[0].filename + "\"");
    EXPECT_TRUE(has_markup(technician.get(path_of(id)).body, "src=\"" + photo_path + "\""));

    const std::int64_t other = repair("reçu", std::nullopt, "ORV-AUTR");
    // The same photo id under another repair's path is 404.
    EXPECT_EQ(technician.get(path_of(other) + "/photos/" + std::to_string(photos[0].id)).status, 404);

    EXPECT_EQ(technician.post_form(photo_path + "/delete", {}).location(), path_of(id));
    EXPECT_EQ(technician.get(photo_path).status, 404);
    // Deleting the photo removes its file from the repair's folder too.
    EXPECT_FALSE(fs::exists(photo_service::repair_dir(id) / photos[0].filename));
}

TEST_F(RepairPages, ARefusedUploadComesBackToThePageWithItsMessage)
{
    const std::int64_t id = repair();
    HttpClient technician = sign_in("technicien");
    // PNG bytes declared as JPEG are refused with a redirect carrying the message in photo_error,
    // and no file is left in the repair's folder.
    const HttpResponse refused = upload(technician, id, support::sample_image("png"), "image/jpeg");
    EXPECT_EQ(refused.status, 303);
    EXPECT_EQ(refused.location(),
        path_of(id) + "?photo_error=" + web::percent_encode("Ce fichier n'est pas une image JPG valide."));
    const HttpResponse page = technician.get(refused.location());
    EXPECT_TRUE(shows(page.body, "Ce fichier n'est pas une image JPG valide."));
    EXPECT_FALSE(fs::exists(photo_service::repair_dir(id)) && !fs::is_empty(photo_service::repair_dir(id)));

    // A missing file or a missing kind is 422, and an upload to an unknown repair is 404.
    EXPECT_EQ(technician.post_multipart(path_of(id) + "/photos", {{"kind", "before"}}, {}).status, 422);
    EXPECT_EQ(technician.post_multipart(path_of(id) + "/photos", {},
                  {web::UploadedFile{.field = "file", .filename = "a.png", .content_type = "image/png",
                      .content = support::sample_image("png")}}).status,
        422);
    EXPECT_EQ(upload(technician, 999, support::sample_image("png"), "image/png").status, 404);
}

TEST_F(RepairPages, PhotosOfAnotherShopsRepairAreMissing)
{
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t id = repair("reçu", yopougon);
    HttpClient owner = sign_in("admin");
    ASSERT_EQ(upload(owner, id, support::sample_image("png"), "image/png").location(), path_of(id));
    const std::int64_t photo_id = scalar("SELECT id FROM repair_photos");

    // A technician of another shop gets 404 for viewing, deleting and uploading, and the photo
    // count stays at one.
    HttpClient stranger = sign_in("technicien", plateau);
    const std::string photo_path = path_of(id) + "/photos/" + std::to_string(photo_id);
    EXPECT_EQ(stranger.get(photo_path).status, 404);
    EXPECT_EQ(stranger.post_form(photo_path + "/delete", {}).status, 404);
    EXPECT_EQ(upload(stranger, id, support::sample_image("png"), "image/png").status, 404);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM repair_photos"), 1);
}

TEST_F(RepairPages, ARecordWithoutItsFileIsGoneAndNeverLeadsOutOfTheFolder)
{
    const std::int64_t id = repair();
    {
        db::Session session;
        db::Transaction tx(session);
        // Two rows whose files are not on disk: one named like a stored file and one whose name
        // climbs out of the folder; both must answer 410 with the message.
        for (const char* filename : {"0123456789abcdef0123456789abcdef.jpg", "../../orva.db"}) {
            SQLite::Statement insert = session.prepare(
                "INSERT INTO repair_photos (repair_id, kind, filename, mime_type, size_bytes, created_at) "
                "VALUES (:repair_id, 'before', :filename, 'image/jpeg', 10, '2026-01-01 10:00:00.000000')");
            db::bind(insert, ":repair_id", id);
            db::bind(insert, ":filename", filename);
            insert.exec();
        }
        tx.commit();
    }
    // The folder exists but is empty, so the lookup meets a missing file rather than a missing
    // folder.
    fs::create_directories(photo_service::repair_dir(id));
    HttpClient technician = sign_in("technicien");
    // Ids 1 and 2 are the rows inserted above, the first in the table.
    for (const char* photo_id : {"1", "2"}) {
        SCOPED_TRACE(photo_id);
        const HttpResponse answer = technician.get(path_of(id) + "/photos/" + photo_id);
        EXPECT_EQ(answer.status, 410);
        EXPECT_NE(answer.body.find("Fichier introuvable sur disque"), std::string::npos) << answer.body;
    }
}
