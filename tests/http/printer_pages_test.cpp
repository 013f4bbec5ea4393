/*
 * Covers the per-shop printer settings page and every downloadable or directly printed ticket. A
 * fixture server registers repair, invoice, cash, sale, document and printer routes, and most
 * tests seed one shop and sign in attached to it. Settings are posted as the full form the page
 * sends, with settings_form overriding single fields, and checked by reading the shop row back.
 * Tickets are decoded back into text lines so their headings can be matched. Shop scoping is
 * checked by requesting another shop's records and expecting 404 with the record's not-found
 * message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/api_printer.h"
#include "db/session.h"
#include "documents/ticket_reader.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/boutique_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_cash.h"
#include "web/routes_documents.h"
#include "web/routes_invoices.h"
#include "web/routes_printer.h"
#include "web/routes_repairs.h"
#include "web/routes_sales.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using support::HttpClient;
using support::HttpResponse;

namespace {

server::Application printing_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_repair_routes,
        web::register_invoice_routes, web::register_cash_routes, web::register_document_routes,
        web::register_printer_routes, api::register_printer_routes, web::register_sale_routes});
}

/// The settings form as the page posts it, with one field changed or added.
web::NameValues settings_form(const web::NameValues& changes = {})
{
    // Defaults mirror a blank form in file mode. Logo and warranty fields are absent unless a
    // change adds them, which is how tests post an unticked box or leave the warranty untouched.
    web::NameValues fields = {{"kind", "file"}, {"target", ""}, {"width", "80"}, {"codepage", "19"}, {"cols", "0"},
        {"header", ""}, {"footer", ""}, {"bridge_url", ""}, {"bridge_token", ""}};
    // A change replaces the field of the same name, or is appended when the form has no such
    // field.
    for (const auto& [name, value] : changes) {
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
        if (found == fields.end())
            fields.emplace_back(name, value);
        else
            found->second = value;
    }
    return fields;
}

// Dereferences the lookup, so the shop must exist.
records::Boutique stored_shop(std::int64_t id)
{
    db::Session session;
    return *boutique_service::find_boutique(session, id);
}

std::string repair_reference(std::int64_t repair_id)
{
    db::Session session;
    SQLite::Statement query = session.prepare("SELECT reference FROM repairs WHERE id = :id");
    query.bind(":id", static_cast<std::int64_t>(repair_id));
    // Empty when no repair has that id.
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

std::vector<std::string> ticket_lines(const std::string& bytes)
{
    return documents::read_ticket(bytes).texts();
}

class PrinterPages : public admin_test::AdminServer {
protected:
    // Each test gets one shop, whose id sign-ins are attached to.
    PrinterPages() : AdminServer(printing_application), m_shop(support::add_boutique("Atelier Plateau").id) {}

    std::int64_t m_shop;
};

} // namespace

TEST_F(PrinterPages, SavingValidatesEachFieldInOrderAndStoresTheNormalisedValues)
{
    HttpClient admin = sign_in("admin", m_shop);
    struct Case {
        const char* name;
        web::NameValues changes;
        std::optional<std::string> error;  // nothing: saved
    };
    const std::string https_only = "Adresse en http:// refusée : une page servie en https ne peut pas l'appeler. "
                                   "Publiez l'agent en https (tunnel).";
    const std::string warranty = "La garantie par défaut doit être un nombre de jours entre 0 et 3650 (vide = 90).";
    const std::string columns =
        "Le nombre de colonnes doit être compris entre 24 et 96, ou 0 pour utiliser le standard de la largeur.";
    // Each failing case changes one field of an otherwise valid form. The page answers 200 with
    // the escaped message and the stored row is left as it was. The last case saves every field at
    // once, and the assertions after the loop check how each value was normalised.
    const Case cases[] = {
        {"unknown kind", {{"kind", "laser"}}, "Type d'imprimante invalide"},
        {"width 70", {{"width", "70"}}, "La largeur doit être 58 ou 80 (mm)"},
        {"network without address", {{"kind", "network"}, {"target", "  "}},
            "Adresse IP imprimante requise pour le mode réseau (ex: 192.168.1.50:9100)"},
        {"agent without scheme", {{"bridge_url", "192.168.1.9:7799"}}, "L'adresse de l'agent doit commencer par https://"},
        {"plain-http agent elsewhere", {{"bridge_url", "http://192.168.1.9:7799"}}, https_only},
        {"23 columns", {{"cols", "23"}}, columns},
        {"97 columns", {{"cols", "97"}}, columns},
        {"warranty 3651", {{"garantie_jours", "3651"}}, warranty},
        {"warranty with a letter", {{"garantie_jours", "90j"}}, warranty},
        {"every value", {{"kind", " Network "}, {"target", " 192.168.1.50:9100 "}, {"width", "58"}, {"cols", "42"},
            {"codepage", "0"}, {"bridge_url", "http://127.0.0.1:7799/"}, {"bridge_token", " jeton "},
            {"header", " Bienvenue "}, {"logo", "oui"}, {"etiquette_garantie", std::string(50, 'G')},
            {"garantie_jours", "3650"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const records::Boutique before = stored_shop(m_shop);
        const HttpResponse answer = admin.post_form("/admin/printer", settings_form(c.changes));
        ASSERT_EQ(answer.status, 200) << answer.body;
        if (c.error) {
            EXPECT_THAT(answer.body, HasSubstr(core::html_escape(*c.error)));
            EXPECT_EQ(stored_shop(m_shop).printer_kind, before.printer_kind) << "nothing stored";
            EXPECT_EQ(stored_shop(m_shop).garantie_jours, before.garantie_jours);
        } else {
            EXPECT_THAT(answer.body, HasSubstr("Configuration enregistrée"));
        }
    }
    // Values are trimmed and the kind lowercased. Codepage 0 falls back to 19, and the bridge
    // address loses its trailing slash. The 50-character warranty label is cut to 40. A plain-http
    // bridge on the loopback is accepted, unlike one on another host.
    const records::Boutique shop = stored_shop(m_shop);
    EXPECT_EQ(shop.printer_kind, "network");
    EXPECT_EQ(shop.printer_target, "192.168.1.50:9100");
    EXPECT_EQ(shop.printer_width, 58);
    EXPECT_EQ(shop.printer_cols, 42);
    EXPECT_EQ(shop.printer_codepage, 19) << "0 means the usual table";
    EXPECT_EQ(shop.printer_bridge_url, "http://127.0.0.1:7799") << "without its trailing slash";
    EXPECT_EQ(shop.printer_bridge_token, "jeton");
    EXPECT_EQ(shop.printer_header, "Bienvenue");
    EXPECT_TRUE(shop.printer_logo);
    EXPECT_EQ(shop.etiquette_garantie, std::string(40, 'G'));
    EXPECT_EQ(shop.garantie_jours, 3650);

    // The page shows what is stored, in the fields it posts.
    const std::string page = admin.get("/admin/printer").body;
    EXPECT_THAT(page, HasSubstr(R"(name="target" type="text" spellcheck="false" value="192.168.1.50:9100")"));
    EXPECT_THAT(page, HasSubstr(R"(name="cols" type="number" inputmode="numeric" min="0" max="96" value="42")"));
    EXPECT_THAT(page, HasSubstr(R"(name="logo" value="1" checked)"));

    // Fields left out keep their values; blank ones clear them; 0 columns clears the override.
    ASSERT_EQ(admin.post_form("/admin/printer", settings_form({{"cols", "0"}})).status, 200);
    EXPECT_EQ(stored_shop(m_shop).garantie_jours, 3650);
    EXPECT_EQ(stored_shop(m_shop).printer_cols, std::nullopt);
    EXPECT_FALSE(stored_shop(m_shop).printer_logo) << "an unticked box";
    EXPECT_THAT(admin.get("/admin/printer").body, Not(HasSubstr(R"(name="logo" value="1" checked)")));
    // A blank warranty and an empty label clear both to null.
    ASSERT_EQ(admin.post_form("/admin/printer", settings_form({{"garantie_jours", " "}, {"etiquette_garantie", ""}})).status, 200);
    EXPECT_EQ(stored_shop(m_shop).garantie_jours, std::nullopt);
    EXPECT_EQ(stored_shop(m_shop).etiquette_garantie, std::nullopt);

    // A non-numeric width is answered with 422, unlike width 70, which redisplays the page with
    // 200.
    EXPECT_EQ(admin.post_form("/admin/printer", settings_form({{"width", "large"}})).status, 422);
}

TEST_F(PrinterPages, ClearingATextIsJournalledWithItsPreviousValue)
{
    HttpClient admin = sign_in("admin", m_shop);
    ASSERT_EQ(admin.post_form("/admin/printer", settings_form({{"footer", "Garantie 30 jours"}})).status, 200);
    // The second save posts a blank footer. The journal entry lists it under efface, keeps its old
    // text under avant, and stores null for it.
    ASSERT_EQ(admin.post_form("/admin/printer", settings_form()).status, 200);
    db::Session session;
    SQLite::Statement query = session.prepare(
        "SELECT details FROM audit_logs WHERE action = 'printer.configured' ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(query.executeStep());
    const nlohmann::json details = nlohmann::json::parse(query.getColumn(0).getString());
    EXPECT_EQ(details["efface"], nlohmann::json::array({"footer"}));
    EXPECT_EQ(details["avant"]["footer"], "Garantie 30 jours");
    EXPECT_EQ(details["footer"], nullptr);
    EXPECT_EQ(details["kind"], "file");
}

TEST_F(PrinterPages, AUserWithoutShopSetsUpTheFirstActiveShop)
{
    // Signed in without a shop, the page and the save both act on the fixture's shop, which is the
    // only active one.
    HttpClient admin = sign_in("admin");
    EXPECT_THAT(admin.get("/admin/printer").body, HasSubstr("Atelier Plateau"));
    ASSERT_EQ(admin.post_form("/admin/printer", settings_form({{"width", "58"}})).status, 200);
    EXPECT_EQ(stored_shop(m_shop).printer_width, 58);
    // The printer mode API reports file mode with an empty target and bridge address and port
    // 7799.
    const nlohmann::json mode = nlohmann::json::parse(admin.get("/api/printer-mode").body);
    EXPECT_EQ(mode, nlohmann::json({{"kind", "file"}, {"target", ""}, {"bridge_port", 7799}, {"bridge_url", ""},
                        {"bridge_token", ""}}));
}

class PrinterPagesWithoutShop : public admin_test::AdminServer {
protected:
    PrinterPagesWithoutShop() : AdminServer(printing_application) {}
};

TEST_F(PrinterPagesWithoutShop, SavingAnswers404WithThePageMessage)
{
    HttpClient admin = sign_in("admin");
    // Without any shop, the page shows a message and a save answers 404 with the same message,
    // HTML-escaped.
    EXPECT_THAT(admin.get("/admin/printer").body, HasSubstr("Aucune boutique configurée."));
    const HttpResponse answer = admin.post_form("/admin/printer", settings_form());
    EXPECT_EQ(answer.status, 404);
    EXPECT_THAT(answer.body, HasSubstr(core::html_escape("Aucune boutique configurée. Créez-en une d'abord dans Paramètres.")));
}

TEST_F(PrinterPages, TestTicketIsDownloadedInFileModeAndReportsAnUnreachablePrinter)
{
    HttpClient admin = sign_in("admin", m_shop);
    // In file mode the test ticket downloads as raw bytes. Its lines include the test heading and
    // a 48-character ruler of '#' at the form's default 80 mm width.
    HttpResponse answer = admin.get("/admin/printer/test.bin");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "application/octet-stream");
    EXPECT_THAT(answer.header("content-disposition").value_or(""), HasSubstr("orva_test_ticket.bin"));
    EXPECT_THAT(ticket_lines(answer.body), Contains("TEST IMPRIMANTE"));
    EXPECT_THAT(ticket_lines(answer.body), Contains(std::string(48, '#')));

    // Posting the test in file mode also answers with the download.
    answer = admin.post_form("/admin/printer/test", {});
    EXPECT_THAT(answer.header("content-disposition").value_or(""), HasSubstr("orva_test_ticket.bin"));

    // Port 1 of the loopback refuses at once.
    ASSERT_EQ(admin.post_form("/admin/printer", settings_form({{"kind", "network"}, {"target", "127.0.0.1:1"}})).status, 200);
    // In network mode the failed send still answers 200, showing a network error inside an error
    // alert.
    answer = admin.post_form("/admin/printer/test", {});
    ASSERT_EQ(answer.status, 200);
    EXPECT_THAT(answer.body, HasSubstr("alert-error"));
    EXPECT_THAT(answer.body, HasSubstr("Erreur réseau"));

    const HttpResponse preview = admin.get("/admin/printer/preview.png?what=scelle");
    EXPECT_EQ(preview.header("content-type"), "image/png");
    // Bytes 1 to 3 of a PNG file's signature spell PNG.
    EXPECT_EQ(preview.body.substr(1, 3), "PNG");
}

TEST_F(PrinterPages, EveryTicketIsDownloadedUnderItsNameAndHiddenFromOtherShops)
{
    const std::int64_t other_shop = support::add_boutique("Atelier Cocody").id;
    const records::Client client = support::create_client("Koné", "0707070707", std::nullopt, "Awa");
    const records::Invoice invoice = support::raise_invoice({.client_id = client.id, .boutique_id = m_shop,
        .estimated_cost = 15000});
    const std::int64_t repair = invoice.repair_id;
    const std::int64_t foreign_repair = support::add_repair({.client_id = client.id, .reference = "ORV-AUTR",
        .boutique_id = other_shop});
    HttpClient cashier = sign_in("admin", m_shop);
    // Cash sessions are opened in both shops by the signed-in user, with opening amounts of 20000
    // and 0.
    const records::CashSession session = support::open_cash_session(m_last_user_id, m_shop, 20000);
    const records::CashSession foreign_session = support::open_cash_session(m_last_user_id, other_shop, 0);
    const std::string reference = repair_reference(repair);
    {
        // Sales are inserted directly: one in this shop with a single line of 2500, and an empty
        // one in the other shop.
        db::Session session;
        session.execute("INSERT INTO sales (reference, boutique_id, subtotal, discount, total_amount, paid_amount, "
                        "status, created_at, updated_at) VALUES ('TKT-OURS', " + std::to_string(m_shop) + ", 2500, 0, "
                        "2500, 0, 'open', '2026-03-05 10:00:00.000000', '2026-03-05 10:00:00.000000'), ('TKT-THEM', "
                        + std::to_string(other_shop) + ", 0, 0, 0, 0, 'open', '2026-03-05 10:00:00.000000', "
                        "'2026-03-05 10:00:00.000000')");
        session.execute("INSERT INTO sale_lines (sale_id, label, unit_price, quantity, line_total) VALUES ((SELECT id "
                        "FROM sales WHERE reference = 'TKT-OURS'), 'Crédit Orange', 2500, 1, 2500)");
    }
    // Looks up a sale's id by reference and turns it into its page path.
    const auto sale_path = [](const std::string& sale_reference) {
        db::Session session;
        return "/sales/" + std::to_string(support::query_int(session,
            "SELECT id FROM sales WHERE reference = '" + sale_reference + "'"));
    };

    struct Case {
        std::string path, file_name, first_words;
        std::string foreign_path, missing;
    };
    const std::string r = "/repairs/" + std::to_string(repair);
    const std::string f = "/repairs/" + std::to_string(foreign_repair);
    // Each case gives the path, the attachment name built from the record's reference, a heading
    // expected in the ticket, and another shop's equivalent path with its not-found message. An
    // empty heading skips the text check (labels), and an empty path skips the scoping check. An
    // unknown label model falls back to the traceability name.
    const Case cases[] = {
        {"/invoices/" + std::to_string(invoice.id) + "/receipt.bin", "facture_" + invoice.reference + ".bin", "FACTURE",
            "", "Facture introuvable"},
        {r + "/deposit.bin", "depot_" + reference + ".bin", "BON DE DEPOT", f + "/deposit.bin",
            "Réparation introuvable"},
        {r + "/pickup.bin", "retrait_" + reference + ".bin", "BON DE RETRAIT", f + "/pickup.bin",
            "Réparation introuvable"},
        {r + "/etiquette.bin?modele=scelle", "etiquette-" + reference + "-scelle.bin", "", f + "/etiquette.bin",
            "Réparation introuvable"},
        {r + "/etiquette.bin?modele=autre", "etiquette-" + reference + "-tracabilite.bin", "", "", ""},
        {sale_path("TKT-OURS") + "/receipt.bin", "ticket_TKT-OURS.bin", "TICKET DE VENTE",
            sale_path("TKT-THEM") + "/receipt.bin", "Vente introuvable"},
        {"/cash/sessions/" + std::to_string(session.id) + "/zreport.bin", "zreport_" + session.reference + ".bin",
            "RAPPORT Z", "/cash/sessions/" + std::to_string(foreign_session.id) + "/zreport.bin", "Session introuvable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse answer = cashier.get(c.path);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("content-type"), "application/octet-stream");
        EXPECT_EQ(answer.header("content-disposition").value_or(""), "attachment; filename=\"" + c.file_name + "\"");
        if (!c.first_words.empty()) {
            EXPECT_THAT(ticket_lines(answer.body), Contains(c.first_words));
        }
        if (!c.foreign_path.empty()) {
            const HttpResponse hidden = cashier.get(c.foreign_path);
            EXPECT_EQ(hidden.status, 404);
            EXPECT_THAT(hidden.body, HasSubstr(c.missing));
        }
    }
    // An invoice id that does not exist answers 404 as well.
    EXPECT_EQ(cashier.get("/invoices/999999/receipt.bin").status, 404);
}

TEST_F(PrinterPages, DirectPrintsShowTheRecordsPageWithTheTransportsMessage)
{
    const records::Client client = support::create_client("Koné", "0707070707", std::nullopt, "Awa");
    const records::Invoice invoice = support::raise_invoice({.client_id = client.id, .boutique_id = m_shop,
        .estimated_cost = 15000});
    HttpClient admin = sign_in("admin", m_shop);
    const records::CashSession session = support::open_cash_session(m_last_user_id, m_shop, 20000);
    const std::string r = "/repairs/" + std::to_string(invoice.repair_id);
    // Each direct print route, posted in the default file mode, answers the record's page with a
    // message that the bytes are ready for download.
    for (const std::string& path : {r + "/print-deposit", r + "/print-pickup", r + "/print-etiquette",
             "/invoices/" + std::to_string(invoice.id) + "/print",
             "/cash/sessions/" + std::to_string(session.id) + "/print-zreport"}) {
        SCOPED_TRACE(path);
        const HttpResponse answer = admin.post_form(path, {{"modele", "mentions"}});
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_THAT(answer.body, HasSubstr("Octets prêts (mode téléchargement)"));
    }
}
