/*
 * Checks the PDF repair sheet and invoice routes over HTTP: who may fetch them, which shop's
 * documents are found, how the file is named and served, and what text the PDF holds. The fixture
 * registers the sign-in, repair, invoice and document routes, and its constructor creates one
 * client that owns every repair it makes. Response bodies are read back by joining the extracted
 * text of all pages, so the checks ignore page breaks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "http/admin_test_server.h"
#include "server/app.h"
#include "support/pdf_text.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_documents.h"
#include "web/routes_invoices.h"
#include "web/routes_repairs.h"

using ::testing::HasSubstr;
using ::testing::Not;
using support::HttpClient;
using support::HttpResponse;

namespace {

// The repair and invoice page routes are present so the tests can also check that those pages link
// to the PDFs.
server::Application document_application()
{
    return admin_test::application_with(
        {web::register_auth_routes, web::register_repair_routes, web::register_invoice_routes,
            web::register_document_routes});
}

std::string sheet_path(std::int64_t repair_id)
{
    return "/repairs/" + std::to_string(repair_id) + "/pdf";
}

std::string invoice_path(std::int64_t invoice_id)
{
    return "/invoices/" + std::to_string(invoice_id) + "/pdf";
}

class DocumentPages : public admin_test::AdminServer {
protected:
    // The base class is constructed before members, so whatever AdminServer sets up is in place
    // before create_client runs.
    DocumentPages()
        : AdminServer(document_application),
          m_client(support::create_client("Koné", "0707070707", std::nullopt, "Awa"))
    {
    }

    // Every repair belongs to the fixture's client; with no shop given, the repair belongs to
    // none.
    std::int64_t repair(const std::string& reference, std::optional<std::int64_t> boutique_id = std::nullopt)
    {
        return support::add_repair({.client_id = m_client.id, .reference = reference, .boutique_id = boutique_id});
    }

    static std::string text_of(const HttpResponse& answer)
    {
        std::string text;
        // Pages are joined with no separator, so a phrase split across two pages can still match.
        for (const std::string& page : support::pdf_page_texts(answer.body))
            text += page;
        return text;
    }

    records::Client m_client;
};

} // namespace

TEST_F(DocumentPages, AnonymousVisitorIsSentToSignIn)
{
    const std::int64_t id = repair("ORV-ANON");
    // The server's own client never signs in, so the route treats the request as coming from an
    // anonymous visitor.
    const HttpResponse answer = m_server->client().get(sheet_path(id));
    EXPECT_EQ(answer.status, 303);
    // The requested path is kept percent-encoded in the next parameter so that sign-in can lead
    // back to the sheet.
    EXPECT_EQ(answer.location(), "/login?next=" + web::percent_encode(sheet_path(id)));
}

TEST_F(DocumentPages, RepairSheetIsAnsweredInlineUnderItsFileName)
{
    const std::int64_t plateau = support::add_boutique("Atelier Plateau").id;
    const std::int64_t id = repair("ORV-PDF1", plateau);
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get(sheet_path(id));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.header("content-type"), "application/pdf");
    EXPECT_THAT(answer.header("content-disposition").value_or(""), HasSubstr("inline"));
    // The file name is fiche_ followed by the repair reference.
    EXPECT_THAT(answer.header("content-disposition").value_or(""), HasSubstr("fiche_ORV-PDF1.pdf"));
    const std::string text = text_of(answer);
    EXPECT_THAT(text, HasSubstr("Réf : ORV-PDF1"));
    EXPECT_THAT(text, HasSubstr("Atelier Plateau"));
    // The sheet shows the first name before the last name.
    EXPECT_THAT(text, HasSubstr("Awa Koné"));
    EXPECT_THAT(text, HasSubstr("Tél : 0707070707"));
}

TEST_F(DocumentPages, RolesWithoutAccessToPersonalDataSeeTheClientNumberOnly)
{
    const std::int64_t id = repair("ORV-PII1");
    // A technician may not see personal data, so the sheet names the client only by its number.
    HttpClient technician = sign_in("technicien");
    const HttpResponse answer = technician.get(sheet_path(id));
    ASSERT_EQ(answer.status, 200);
    const std::string text = text_of(answer);
    EXPECT_THAT(text, HasSubstr("Client #" + std::to_string(m_client.id)));
    EXPECT_THAT(text, Not(HasSubstr("Koné")));
    EXPECT_THAT(text, Not(HasSubstr("0707070707")));
}

TEST_F(DocumentPages, MissingOrOtherShopsRepairIsNotFound)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const std::int64_t theirs = repair("ORV-YOPO", yopougon);
    const std::int64_t ours = repair("ORV-PLAT", plateau);
    HttpClient clerk = sign_in("secretariat", plateau);
    // A repair of another shop and an id that does not exist get the same 404 and the same
    // message.
    for (const std::int64_t id : {theirs, std::int64_t{999}}) {
        SCOPED_TRACE(id);
        const HttpResponse answer = clerk.get(sheet_path(id));
        EXPECT_EQ(answer.status, 404);
        EXPECT_THAT(answer.body, HasSubstr("Réparation introuvable"));
    }
    EXPECT_EQ(clerk.get(sheet_path(ours)).status, 200);
}

TEST_F(DocumentPages, RepairPageOffersTheSheet)
{
    const std::int64_t id = repair("ORV-BTN1");
    HttpClient admin = sign_in("admin");
    const HttpResponse page = admin.get("/repairs/" + std::to_string(id));
    ASSERT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("href=\"" + sheet_path(id) + "\""));
}

TEST_F(DocumentPages, InvoiceIsAnsweredInlineWithItsComponentsAndPayments)
{
    const std::int64_t plateau = support::add_boutique("Atelier Plateau").id;
    const std::int64_t repair_id = repair("ORV-FAC1", plateau);
    const std::int64_t part = support::add_component({.reference = "ECR", .name = "Écran A14", .quantity = 5});
    HttpClient admin = sign_in("admin");
    // Adds two units at 15 000 through the repair page's form; the resulting 30 000 line total is
    // what the PDF must show.
    ASSERT_EQ(admin.post_form("/repairs/" + std::to_string(repair_id) + "/components/add",
                  {{"component_id", std::to_string(part)}, {"quantity", "2"}, {"unit_price", "15000"}}).status, 303);
    // Written directly with 10 000 of 40 000 paid, so the invoice is partial.
    const std::int64_t invoice = support::add_invoice({.repair_id = repair_id, .client_id = m_client.id,
        .reference = "FAC-PDF1", .total_amount = 40000, .paid_amount = 10000, .status = "partial"});

    const HttpResponse answer = admin.get(invoice_path(invoice));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.header("content-type"), "application/pdf");
    EXPECT_THAT(answer.header("content-disposition").value_or(""), HasSubstr("inline"));
    EXPECT_THAT(answer.header("content-disposition").value_or(""), HasSubstr("facture_FAC-PDF1.pdf"));
    const std::string text = text_of(answer);
    for (const char* shown : {"FAC-PDF1", "ORV-FAC1", "Atelier Plateau", "Awa Koné", "Écran A14", "30 000"})
        EXPECT_THAT(text, HasSubstr(shown));
    // The invoice page also links to the PDF.
    EXPECT_THAT(admin.get("/invoices/" + std::to_string(invoice)).body, HasSubstr("href=\"" + invoice_path(invoice) + "\""));
}

TEST_F(DocumentPages, MissingOrOtherShopsInvoiceIsNotFound)
{
    const std::int64_t plateau = support::add_boutique("Plateau").id;
    const std::int64_t yopougon = support::add_boutique("Yopougon").id;
    const std::int64_t theirs = support::add_invoice(
        {.repair_id = repair("ORV-YOP2", yopougon), .client_id = m_client.id, .reference = "FAC-YOPO"});
    const std::int64_t ours = support::add_invoice(
        {.repair_id = repair("ORV-PLA2", plateau), .client_id = m_client.id, .reference = "FAC-PLAT"});
    // The cashier is attached to Plateau, so only the Plateau invoice is found.
    HttpClient cashier = sign_in("caissier", plateau);
    for (const std::int64_t id : {theirs, std::int64_t{999}}) {
        SCOPED_TRACE(id);
        const HttpResponse answer = cashier.get(invoice_path(id));
        EXPECT_EQ(answer.status, 404);
        EXPECT_THAT(answer.body, HasSubstr("Facture introuvable"));
    }
    EXPECT_EQ(cashier.get(invoice_path(ours)).status, 200);
}
