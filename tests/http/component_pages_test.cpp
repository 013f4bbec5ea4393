/*
 * Tests the component pages end to end over HTTP: the guards for each role, the list with its
 * low-stock filter and stock value, creating, updating, adjusting and deleting components, the
 * barcode lookup JSON, the PDF label sheets and the movement log. The ComponentPages fixture
 * builds the application with a default currency and gives static helpers that write and read
 * records straight through component_service, each in its own db::Session. Tests set up state with
 * those helpers and sign in with a role through the inherited sign_in. They then send requests and
 * check the status, the redirect location, the rendered text or markup, and the stored rows. PDF
 * answers are checked through pdf_page_texts, with lines_of splitting a page's text into lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "db/values.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/component_service.h"
#include "support/database.h"
#include "support/pdf_text.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_components.h"

using ::testing::HasSubstr;
using ::testing::Not;

using component_service::ComponentCreate;
using nlohmann::json;
using records::Component;
using support::HttpClient;
using support::HttpResponse;

namespace {

// The component pages behind the session filter, with the sign-in page, over a fresh database, in a shop whose
// default currency is "XOF".
server::Application component_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_component_routes});
}

// Fixture over AdminServer. The constructor fixes the currency, and the helpers bypass the pages
// so tests can prepare or inspect the database around each request.
class ComponentPages : public admin_test::AdminServer {
protected:
    // The environment entry sets the installation currency that the label sheet test expects to
    // find as "12 500 XOF".
    ComponentPages()
        : AdminServer(component_application, {.environment = {{"ORVA_DEFAULT_CURRENCY", "XOF"}}})
    {
    }

    // Goes through the same create_component service the creation form uses. A refusal throws with
    // the service's message, so a bad setup fails the test loudly instead of yielding an empty
    // record. As the update test shows, a component added here already carries one movement.
    static Component add(ComponentCreate input)
    {
        db::Session session;
        const core::Outcome<Component> created = component_service::create_component(session, std::move(input));
        if (!created.ok)
            throw std::runtime_error(created.message);
        return *created.object;
    }

    // Shorthand for the common case: quantity and price default to zero and every other
    // ComponentCreate field keeps its own default.
    static Component add(const std::string& reference, const std::string& name, std::int64_t quantity = 0,
        double unit_price = 0.0)
    {
        return add(ComponentCreate{.reference = reference, .name = name, .quantity = quantity, .unit_price = unit_price});
    }

    // Returns nullopt for an id with no row, which the deletion test uses to prove a record is
    // gone.
    static std::optional<Component> stored(std::int64_t component_id)
    {
        db::Session session;
        return component_service::get_component(session, component_id);
    }

    // The window starts one day back, so every movement written during the test is included. Index
    // 0 is the newest: after creating with 5 and updating to 3, entry 0 is the -2 adjustment.
    static std::vector<component_service::MovementEntry> movements_of(std::int64_t component_id)
    {
        db::Session session;
        return component_service::list_movements(session,
            {.since = core::now_utc() - std::chrono::days(1), .component_id = component_id});
    }

    // ASSERT_TRUE inside a void helper only returns from this helper on failure; the calling test
    // carries on with the component still active.
    static void deactivate(std::int64_t component_id)
    {
        db::Session session;
        ASSERT_TRUE(component_service::update_component(session, component_id, {.actif = false}).ok);
    }
};

// Builds the record's page path; a component with id 7 gives "/components/7".
std::string path_of(const Component& component)
{
    return "/components/" + std::to_string(component.id);
}

/// The lines of a label sheet page that hold text, without their leading blanks.
std::vector<std::string> lines_of(const std::string& page)
{
    std::vector<std::string> lines;
    // Only text ended by '\n' is taken, so a final line with no newline is left out. For "  REF-7
    // REF-3\n\n  X" the result is just {"REF-7  REF-3"}.
    for (std::size_t start = 0, end; (end = page.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = page.substr(start, end - start);
        // npos here means the line is empty or all blanks, and such lines are skipped.
        if (const std::size_t first = line.find_first_not_of(' '); first != std::string::npos)
            lines.push_back(line.substr(first));
    }
    return lines;
}

} // namespace

// ---- Guards.

TEST_F(ComponentPages, AnonymousVisitorIsSentToSignInAndTheLookupAnswers401)
{
    const Component component = add("ECR-A14", "Écran");
    HttpClient anonymous = m_server->client();
    // Covers the fixed pages, a record page, its label and the movement log. Each one is expected
    // to redirect to sign-in with its own path carried in next.
    const std::string paths[] = {"/components", "/components/new", "/components/scan", "/components/labels.pdf",
        path_of(component), path_of(component) + "/label.pdf", "/stock"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const HttpResponse answer = anonymous.get(path);
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), "/login?next=" + web::percent_encode(path));
    }
    // The JSON lookup does not redirect; it answers 401 with a detail body a script can read.
    const HttpResponse lookup = anonymous.get("/api/components/barcode/123");
    EXPECT_EQ(lookup.status, 401);
    EXPECT_EQ(json::parse(lookup.body)["detail"], "Non authentifié");
}

// Three roles in turn: the cashier is refused the list, the log and the lookup; the technician may
// read but not create or adjust; the keeper may adjust but not delete.
TEST_F(ComponentPages, EachRoleGetsWhatItsPermissionsAllow)
{
    const Component component = add("ECR-A14", "Écran", 3);
    HttpClient cashier = sign_in("caissier");
    EXPECT_EQ(cashier.get("/components").status, 403);
    EXPECT_EQ(cashier.get("/stock").status, 403);
    EXPECT_EQ(cashier.get("/api/components/barcode/1").status, 403);

    HttpClient technician = sign_in("technicien");
    EXPECT_EQ(technician.get("/components").status, 200);
    EXPECT_EQ(technician.get("/stock").status, 200);
    EXPECT_EQ(technician.post_form("/components/new", {{"reference", "X"}, {"name", "Y"}}).status, 403);
    EXPECT_EQ(technician.post_form(path_of(component) + "/stock", {{"delta", "5"}}).status, 403);

    HttpClient keeper = sign_in("magasinier");
    EXPECT_EQ(keeper.post_form(path_of(component) + "/stock", {{"delta", "5"}}).status, 200);
    EXPECT_EQ(keeper.post_form(path_of(component) + "/delete", {}).status, 403);
    // 3 at creation + 5 from the keeper gives 8, which also proves the technician's refused
    // adjustment wrote nothing.
    EXPECT_EQ(stored(component.id)->quantity, 8);
}

// "new", "scan" and "labels.pdf" must be matched before the numeric id route. A non-number id
// answers 422, and an unknown number redirects back to the list.
TEST_F(ComponentPages, FixedPathsComeBeforeTheComponentNumber)
{
    HttpClient admin = sign_in("admin");
    EXPECT_EQ(admin.get("/components/new").status, 200);
    EXPECT_EQ(admin.get("/components/scan").status, 200);
    EXPECT_EQ(admin.get("/components/labels.pdf").header("content-type"), "application/pdf");
    EXPECT_EQ(admin.get("/components/abc").status, 422);
    EXPECT_EQ(admin.get("/components/999").location(), "/components");
    EXPECT_EQ(admin.get("/components/999/label.pdf").location(), "/components");
}

// ---- The list.

TEST_F(ComponentPages, ListShowsActiveComponentsAndFiltersLowStock)
{
    // Quantity 2 under a threshold of 3 makes this the only low-stock row. The battery's 10 must
    // not count as low, and the deactivated row must not show at all.
    add(ComponentCreate{.reference = "ECR-A14", .name = "Écran Galaxy", .quantity = 2, .unit_price = 18500,
        .stock_alert_threshold = 3});
    add("BAT-A52", "Batterie A52", 10, 9000);
    deactivate(add("OLD-1", "Ancien modèle", 4).id);

    HttpClient keeper = sign_in("magasinier");
    const HttpResponse page = keeper.get("/components");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(shows(page.body, "Écran Galaxy"));
    // The price 18500 is shown with a space between thousands.
    EXPECT_TRUE(shows(page.body, "18 500"));
    EXPECT_TRUE(shows(page.body, "Batterie A52"));
    EXPECT_FALSE(shows(page.body, "Ancien modèle"));

    const HttpResponse low = keeper.get("/components?only_low_stock=true");
    EXPECT_TRUE(shows(low.body, "Écran Galaxy"));
    EXPECT_FALSE(shows(low.body, "Batterie A52"));
    EXPECT_TRUE(has_markup(low.body, "name=\"only_low_stock\" value=\"true\" checked"));
    EXPECT_FALSE(shows(keeper.get("/components?search=galaxy").body, "Batterie A52"));
    // A value that is not a boolean makes the filter answer 422 rather than being ignored.
    EXPECT_EQ(keeper.get("/components?only_low_stock=peut-etre").status, 422);
}

TEST_F(ComponentPages, OnlyTheAdministratorRolesSeeTheStockValue)
{
    add("A", "Écran", 3, 1500);
    add("B", "Vitre", 2, 250);
    HttpClient admin = sign_in("admin");
    const HttpResponse page = admin.get("/components");
    EXPECT_TRUE(shows(page.body, "Valeur du stock"));
    // The stock value is quantity times price summed over the rows: 3 × 1500 + 2 × 250 = 5000,
    // shown as "5 000".
    EXPECT_TRUE(has_markup(page.body, "<div class=\"stat-value\">5 000 "));
    HttpClient keeper = sign_in("magasinier");
    EXPECT_FALSE(shows(keeper.get("/components").body, "Valeur du stock"));
}

// ---- Creation, update, adjustment and deletion from the pages.

TEST_F(ComponentPages, CreationRedirectsToTheNewRecordWithItsMovementIn)
{
    HttpClient keeper = sign_in("magasinier");
    const HttpResponse created = keeper.post_form("/components/new",
        {{"reference", "ECR-A14"}, {"name", "Écran Galaxy A14"}, {"quantity", "5"}, {"unit_price", "18500.5"},
            {"stock_alert_threshold", "2"}, {"barcode", "6901234567890"}, {"category", ""}});
    // The body is printed on failure because a refused form answers with a page carrying the
    // error.
    ASSERT_EQ(created.status, 303) << created.body;
    const std::string location = created.location();
    // The new id is read from the text after the last '/' of the redirect.
    const Component component = *stored(std::stoll(location.substr(location.rfind('/') + 1)));
    EXPECT_EQ(location, path_of(component));
    EXPECT_EQ(component.quantity, 5);
    EXPECT_EQ(component.unit_price, 18500.5);
    EXPECT_EQ(component.category, std::nullopt) << "an empty field is dropped";
    ASSERT_EQ(movements_of(component.id).size(), 1u);
    EXPECT_EQ(movements_of(component.id)[0].movement.reason, "in");
    // The edit form shows the price raw, as 18500.5, without the list's grouping.
    EXPECT_TRUE(has_markup(keeper.get(location).body, "value=\"18500.5\""));
}

TEST_F(ComponentPages, RefusedCreationShowsTheErrorAndKeepsTheValues)
{
    add("ECR-A14", "Écran");
    HttpClient keeper = sign_in("magasinier");
    struct Case {
        web::NameValues form;
        std::string error;
    };
    // A duplicate reference and a name of only blanks are refused. In the third case, an
    // unparseable quantity and an infinite price are dropped, and creation still succeeds.
    const Case cases[] = {
        {{{"reference", "ECR-A14"}, {"name", "Autre écran"}}, "Référence 'ECR-A14' déjà utilisée"},
        {{{"reference", "NEW-1"}, {"name", "   "}}, "name : champ obligatoire"},
        {{{"reference", "NEW-1"}, {"name", "Vitre"}, {"quantity", "beaucoup"}, {"unit_price", "inf"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const HttpResponse answer = keeper.post_form("/components/new", c.form);
        if (c.error.empty()) {
            EXPECT_EQ(answer.status, 303) << "values that do not parse are dropped";
            continue;
        }
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, c.error)) << answer.body;
        // form[0] is always the reference, so this checks that a refused form is rendered again
        // with the typed reference kept.
        EXPECT_TRUE(has_markup(answer.body, "value=\"" + c.form[0].second + "\""));
    }
    db::Session session;
    // Two rows: the one added first and NEW-1 from the third case. The two refused posts added
    // nothing, and the dropped quantity left NEW-1 at 0.
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM components"), 2);
    EXPECT_EQ(support::query_int(session, "SELECT quantity FROM components WHERE reference = 'NEW-1'"), 0);
}

TEST_F(ComponentPages, UpdateRendersTheFormAgainAndWritesTheQuantityChange)
{
    const Component component = add("ECR-A14", "Écran", 5);
    HttpClient keeper = sign_in("magasinier");
    // A partial form changes only the fields sent; quantity moves from 5 to 3 and location is set.
    const HttpResponse saved = keeper.post_form(path_of(component), {{"quantity", "3"}, {"location", "B-3"}});
    ASSERT_EQ(saved.status, 200);
    EXPECT_TRUE(shows(saved.body, "Modifications enregistrées"));
    EXPECT_EQ(stored(component.id)->quantity, 3);
    EXPECT_EQ(stored(component.id)->location, "B-3");
    const auto movements = movements_of(component.id);
    // One movement comes from add() and one from this update. The newest carries 3 − 5 = −2 and a
    // fixed note.
    ASSERT_EQ(movements.size(), 2u);
    EXPECT_EQ(movements[0].movement.delta, -2);
    EXPECT_EQ(movements[0].movement.note, "Ajustement manuel via update");

    // The second component takes barcode "222", so giving this one the same code must be refused
    // with the form shown again.
    add(ComponentCreate{.reference = "BAT-A52", .name = "Batterie", .barcode = "222"});
    const HttpResponse refused = keeper.post_form(path_of(component), {{"barcode", "222"}});
    EXPECT_TRUE(shows(refused.body, "Code-barres '222' déjà utilisé"));
    EXPECT_EQ(stored(component.id)->barcode, std::nullopt);
}

TEST_F(ComponentPages, DeactivationHidesTheComponentFromTheListAndTheLookupButKeepsItsRecord)
{
    const Component component = add(ComponentCreate{.reference = "ECR-A14", .name = "Écran", .barcode = "111"});
    HttpClient keeper = sign_in("magasinier");
    ASSERT_EQ(keeper.get("/api/components/barcode/111").status, 200);
    // Deactivation goes through the ordinary update form, not a dedicated route.
    ASSERT_EQ(keeper.post_form(path_of(component), {{"actif", "false"}}).status, 200);
    EXPECT_FALSE(stored(component.id)->actif);
    EXPECT_FALSE(shows(keeper.get("/components").body, "ECR-A14"));
    // The record's own page still answers; only the list and the lookup hide it.
    EXPECT_EQ(keeper.get(path_of(component)).status, 200);
    const HttpResponse lookup = keeper.get("/api/components/barcode/111");
    EXPECT_EQ(lookup.status, 404);
    EXPECT_EQ(json::parse(lookup.body), json({{"detail", "Aucun composant pour le code '111'"}}));
    // The form's check box with its hidden fallback: ticked sends "true" first, which wins.
    ASSERT_EQ(keeper.post_form(path_of(component), {{"actif", "true"}, {"actif", "false"}}).status, 200);
    EXPECT_TRUE(stored(component.id)->actif);
}

TEST_F(ComponentPages, StockAdjustmentRefusesAStockBelowZeroAndRecordsTheUser)
{
    const Component component = add("ECR-A14", "Écran", 3);
    HttpClient keeper = sign_in("magasinier");
    const std::string adjust = path_of(component) + "/stock";

    struct Case {
        web::NameValues form;
        std::string error;
    };
    // Three refusals that re-render the page: −4 against 3 in stock, a zero delta, and a
    // 256-character note against a 255 limit.
    const Case cases[] = {
        {{{"delta", "-4"}}, "Stock insuffisant (3 disponibles)"},
        {{{"delta", "0"}}, "delta doit être différent de zéro"},
        {{{"delta", "2"}, {"note", std::string(256, 'n')}}, "note : 255 caractères maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const HttpResponse answer = keeper.post_form(adjust, c.form);
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, c.error));
    }
    // A missing or non-integer delta is a 422, not a page with an error. After all five refusals
    // the quantity is still 3.
    EXPECT_EQ(keeper.post_form(adjust, {}).status, 422);
    EXPECT_EQ(keeper.post_form(adjust, {{"delta", "deux"}}).status, 422);
    EXPECT_EQ(stored(component.id)->quantity, 3);

    // −3 from 3 lands exactly on zero, which is allowed.
    const HttpResponse done = keeper.post_form(adjust, {{"delta", "-3"}, {"reason", "out"}, {"note", "Casse"}});
    EXPECT_TRUE(shows(done.body, "Mouvement de stock enregistré"));
    EXPECT_EQ(stored(component.id)->quantity, 0);
    const auto movements = movements_of(component.id);
    ASSERT_EQ(movements.size(), 2u);
    EXPECT_EQ(movements[0].movement.reason, "out");
    // The movement records the user the fixture holds in m_last_user_id, here the keeper who made
    // the adjustment.
    EXPECT_EQ(movements[0].movement.user_id, m_last_user_id);
    EXPECT_EQ(movements[0].movement.note, "Casse");
}

TEST_F(ComponentPages, DeletionIsRefusedForAUsedComponentAndOtherwiseReturnsToTheList)
{
    const Component used = add("ECR-A14", "Écran", 3);
    const Component spare = add("BAT-A52", "Batterie", 1);
    {
        // Links "used" to one repair by a direct row in repair_components, which is what makes its
        // deletion refused. The block ends this session before any request is sent.
        const std::int64_t repair = support::add_repair(
            {.client_id = support::create_client("Koné", "0707").id, .reference = "ORV-AB12"});
        db::Session session;
        SQLite::Statement insert = session.prepare(
            "INSERT INTO repair_components (repair_id, component_id, quantity, unit_price_at_use, created_at) "
            "VALUES (:repair, :component, 1, 1000.0, '2026-01-01 08:00:00')");
        db::bind(insert, ":repair", repair);
        db::bind(insert, ":component", used.id);
        insert.exec();
    }
    HttpClient admin = sign_in("admin");
    const HttpResponse refused = admin.post_form(path_of(used) + "/delete", {});
    // A refused deletion answers 200 with the message; only a successful one redirects to the
    // list.
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(shows(refused.body,
        "Impossible : produit utilisé dans 1 réparation(s). Désactivez-le plutôt que de le supprimer."));
    const HttpResponse deleted = admin.post_form(path_of(spare) + "/delete", {});
    EXPECT_EQ(deleted.status, 303);
    EXPECT_EQ(deleted.location(), "/components");
    EXPECT_FALSE(stored(spare.id).has_value());
    EXPECT_TRUE(stored(used.id).has_value());
}

// ---- The scan page and its lookup.

TEST_F(ComponentPages, BarcodeLookupAnswersTheActiveComponentOnly)
{
    const Component component = add(ComponentCreate{.reference = "ECR-A14", .name = "Écran", .quantity = 4,
        .unit_price = 18500, .barcode = "6901234567890"});
    HttpClient technician = sign_in("technicien");
    const HttpResponse found = technician.get("/api/components/barcode/6901234567890");
    ASSERT_EQ(found.status, 200);
    // Whole-object equality, so an extra or missing key fails. The price comes back as 18500.0
    // even though it was given as an integer.
    EXPECT_EQ(json::parse(found.body), json({{"id", component.id}, {"reference", "ECR-A14"}, {"name", "Écran"},
                                           {"unit_price", 18500.0}, {"quantity", 4}, {"barcode", "6901234567890"}}));
    // The lookup matches barcodes only; a reference in the path gives 404.
    EXPECT_EQ(technician.get("/api/components/barcode/ECR-A14").status, 404) << "the reference is not searched";

    const HttpResponse page = technician.get("/components/scan");
    // The scan page hands its script the lookup path through data-lookup and loads the scanner
    // library and the page script.
    EXPECT_TRUE(has_markup(page.body, "data-lookup=\"/api/components/barcode/\""));
    EXPECT_TRUE(has_markup(page.body, "/static/vendor/html5-qrcode.min.js"));
    EXPECT_TRUE(has_markup(page.body, "/static/js/barcode_scan.js"));
}

// ---- Label sheets.

TEST_F(ComponentPages, LabelSheetFollowsTheIdsInTheirOrderAndSkipsUnknownOnes)
{
    std::vector<Component> components;
    for (int i = 1; i <= 7; ++i)
        components.push_back(add("REF-" + std::to_string(i), "Article " + std::to_string(i), 0, 12499.5));
    // The ids run 1 to 7, so the query asks for two known ids and one unknown, 99.
    ASSERT_EQ(components[6].id, 7);
    HttpClient keeper = sign_in("magasinier");
    const HttpResponse sheet = keeper.get("/components/labels.pdf?ids=7,3,99");
    ASSERT_EQ(sheet.status, 200);
    EXPECT_EQ(sheet.header("content-type"), "application/pdf");
    EXPECT_EQ(sheet.header("content-disposition"), "inline; filename=\"etiquettes_qr.pdf\"");
    const std::vector<std::string> pages = support::pdf_page_texts(sheet.body);
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<std::string> lines = lines_of(pages[0]);
    // Two labels fill one row, giving three text lines: references on the first, with 7 before 3
    // as asked, and prices on the third.
    ASSERT_EQ(lines.size(), 3u) << pages[0];
    EXPECT_EQ(lines[0].substr(0, 5), "REF-7");
    EXPECT_THAT(lines[0], HasSubstr("REF-3")) << "on the same row, after 7";
    EXPECT_GT(lines[0].find("REF-3"), lines[0].find("REF-7"));
    // 12499.5 is shown rounded as "12 500" followed by the configured currency.
    EXPECT_THAT(lines[2], HasSubstr("12 500 XOF")) << "in the installation's currency";

    // A non-numeric id or an empty list gives an empty sheet rather than a 422, and so does
    // all=false with no ids.
    for (const std::string query : {"ids=7,x", "ids=", "all=false"}) {
        SCOPED_TRACE(query);
        const std::vector<std::string> empty = support::pdf_page_texts(keeper.get("/components/labels.pdf?" + query).body);
        ASSERT_EQ(empty.size(), 1u);
        EXPECT_THAT(empty[0], HasSubstr("Aucun composant a etiqueter"));
    }
}

// Two active components × 33 copies = 66 labels over three pages, while 33 labels take two pages
// in the next test. The deactivated one is left out.
TEST_F(ComponentPages, LabelSheetOfEveryActiveComponentByNameAndItsCopies)
{
    add("Z-1", "Adaptateur");
    add("A-1", "Vitre arrière de remplacement Galaxy");
    deactivate(add("X-1", "Retiré").id);
    HttpClient keeper = sign_in("magasinier");
    const std::vector<std::string> pages =
        support::pdf_page_texts(keeper.get("/components/labels.pdf?all=true&copies=33").body);
    ASSERT_EQ(pages.size(), 3u) << "66 labels";
    // The order follows names, not references, so "Adaptateur" (Z-1) comes before "Vitre…" (A-1).
    EXPECT_EQ(lines_of(pages[0])[0].substr(0, 3), "Z-1") << "Adaptateur comes first";
    // 27 characters of the name plus a dot make the 28.
    EXPECT_THAT(pages[1], HasSubstr("Vitre arrière de remplaceme.")) << "the name cut to 28 characters";
    EXPECT_THAT(pages[2], Not(HasSubstr("Retiré")));
}

TEST_F(ComponentPages, SingleLabelSheetHasTwelveCopiesByDefault)
{
    const Component component = add("ECR-A14", "Écran", 0, 100);
    HttpClient keeper = sign_in("magasinier");
    const HttpResponse sheet = keeper.get(path_of(component) + "/label.pdf");
    ASSERT_EQ(sheet.status, 200);
    EXPECT_EQ(sheet.header("content-disposition"), "inline; filename=\"etiquette_ECR-A14.pdf\"");
    const std::vector<std::string> pages = support::pdf_page_texts(sheet.body);
    ASSERT_EQ(pages.size(), 1u);
    std::size_t count = 0;
    // at is moved one past each match so the search goes on after it. The count of 12 means one
    // reference per label on the page text.
    for (std::size_t at = 0; (at = pages[0].find("ECR-A14", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 12u);
    const std::vector<std::string> one = support::pdf_page_texts(keeper.get(path_of(component) + "/label.pdf?copies=33").body);
    EXPECT_EQ(one.size(), 2u) << "33 labels on two pages";
}

TEST_F(ComponentPages, LabelSheetsOfMoreThan5000LabelsAreRefused)
{
    const Component component = add("ECR-A14", "Écran");
    add("BAT-A52", "Batterie");
    HttpClient keeper = sign_in("magasinier");
    const std::string refusal = "Trop d'étiquettes demandées : 5 000 au plus par planche (composants × copies).";
    // The limit is ids × copies: 5001 × 1, 2 × 2501 and the all-active 2 × 2501 all go over 5000.
    // ids=1,99 is refused too, so the unknown 99 counts toward the product.
    const std::string targets[] = {path_of(component) + "/label.pdf?copies=5001",
        "/components/labels.pdf?ids=1,2&copies=2501", "/components/labels.pdf?ids=1,99&copies=2501",
        "/components/labels.pdf?all=true&copies=2501"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const HttpResponse answer = keeper.get(target);
        EXPECT_EQ(answer.status, 422);
        EXPECT_TRUE(shows(answer.body, refusal));
    }
    // A non-numeric copies value is also a 422.
    EXPECT_EQ(keeper.get(path_of(component) + "/label.pdf?copies=beaucoup").status, 422);
}

// ---- The movement log.

TEST_F(ComponentPages, MovementLogFiltersByComponentReasonAndPeriod)
{
    const Component screen = add("ECR-A14", "Écran", 5);
    const Component battery = add("BAT-A52", "Batterie", 2);
    HttpClient keeper = sign_in("magasinier");
    // Both creations and this −1 give the three movements the full log must count.
    ASSERT_EQ(keeper.post_form(path_of(battery) + "/stock", {{"delta", "-1"}, {"reason", "out"}}).status, 200);

    const HttpResponse all = keeper.get("/stock");
    ASSERT_EQ(all.status, 200);
    EXPECT_TRUE(shows(all.body, "Sortie stock"));
    EXPECT_TRUE(shows(all.body, "Création composant"));
    EXPECT_TRUE(shows(all.body, "3 mouvement(s)"));

    // An empty reason is taken as no reason filter, and the chosen component stays selected in the
    // form.
    const HttpResponse one = keeper.get("/stock?component_id=" + std::to_string(screen.id) + "&reason=&days=7");
    EXPECT_TRUE(shows(one.body, "ECR-A14"));
    EXPECT_FALSE(has_markup(one.body, "<span class=\"mono\">BAT-A52</span>"));
    EXPECT_TRUE(has_markup(one.body, "value=\"" + std::to_string(screen.id) + "\" selected"));

    const HttpResponse out = keeper.get("/stock?reason=out");
    EXPECT_TRUE(shows(out.body, "1 mouvement(s)"));
    // 0 and 366 fall outside the accepted range, which includes 7, and a word is not a number;
    // each answers 422.
    for (const char* days : {"0", "366", "trois"}) {
        SCOPED_TRACE(days);
        EXPECT_EQ(keeper.get(std::string("/stock?days=") + days).status, 422);
    }
}
