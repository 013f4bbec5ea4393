/*
 * Exercises electronic tax certification from the invoice page against a local fake of the tax
 * platform running in test mode. The fixture creates its shop and client through the certifiable
 * helpers and raises invoices for them. It sets the platform's replies through answer and
 * environment values through m_env, then reads back both the requests the platform received and
 * the number of stored attempts per invoice. Each test signs in, posts the certification form and
 * checks the page text, the requests sent and the attempt rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "http/admin_test_server.h"
#include "support/fake_http_server.h"
#include "support/fne_platform.h"
#include "support/money_rows.h"
#include "support/pdf_text.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_documents.h"
#include "web/routes_invoices.h"

using support::FakeResponse;
using support::HttpClient;
using support::HttpResponse;
using json = nlohmann::ordered_json;

namespace {

// The path on the fake platform where signing requests arrive; it is used to count them and read
// their bodies.
constexpr const char* SIGN_PATH = support::LocalFnePlatform::SIGN_PATH;

server::Application fne_application()
{
    return admin_test::application_with(
        {web::register_auth_routes, web::register_invoice_routes, web::register_document_routes});
}

/// The invoice pages with the tax platform running locally in test mode, a shop declared on it and a complete
/// client.
class FnePages : public admin_test::AdminServer {
protected:
    // The base is built first, then the members in declaration order: m_local, the two references
    // into it, and then the shop and client rows.
    FnePages()
        : AdminServer(fne_application), m_shop(support::add_certifiable_shop().id),
          m_client(support::add_certifiable_client().id)
    {
    }

    // Each call makes a new invoice, so an invoice certified in one case never blocks the next.
    records::Invoice raise(double total)
    {
        return support::raise_invoice({.client_id = m_client, .boutique_id = m_shop, .estimated_cost = total});
    }

    static std::string path_of(const records::Invoice& invoice) { return "/invoices/" + std::to_string(invoice.id); }

    // Sets the reply the fake platform gives to the requests that follow.
    void answer(int status, std::string body) { m_local.answer(status, std::move(body)); }

    // Counts fne_certifications rows for the invoice: a refused rate leaves none, while a failed
    // attempt with the mode off leaves one.
    static std::int64_t attempts(std::int64_t invoice_id)
    {
        return support::count_rows("fne_certifications", "invoice_id", invoice_id);
    }

    /// The tax codes of the requests the platform received, oldest first.
    std::vector<std::string> sent_codes() const
    {
        std::vector<std::string> codes;
        for (const support::RecordedRequest& request : m_platform.requests_to(SIGN_PATH))
            codes.push_back(json::parse(request.body)["items"][0]["taxes"][0].get<std::string>());
        return codes;
    }

    support::LocalFnePlatform m_local{"cle-pages"};
    // Both references bind into m_local, which is declared before them and is therefore already
    // built.
    support::FneEnvironment& m_env = m_local.env;
    support::FakeHttpServer& m_platform = m_local.server;
    std::int64_t m_shop;
    std::int64_t m_client;
};

} // namespace

TEST_F(FnePages, CardShowsOnlyWhileCertificationIsActive)
{
    const records::Invoice invoice = raise(11800);
    HttpClient secretary = sign_in("secretariat", m_shop);
    const HttpResponse active = secretary.get(path_of(invoice));
    EXPECT_TRUE(shows(active.body, "Cette facture n'est pas encore certifiée par la DGI."));
    EXPECT_TRUE(has_markup(active.body, "action=\"/invoices/" + std::to_string(invoice.id) + "/fne\""));
    EXPECT_TRUE(has_markup(active.body, "name=\"taux_taxe\""));
    EXPECT_TRUE(shows(active.body, "Facture B2C (particulier)."));
    // 11 800 taxed at 18 % gives 10 000 before tax, the amount shown as sent.
    EXPECT_TRUE(shows(active.body, "10 000")) << "what the platform receives at 18 %";

    struct Case {
        std::string name;
        std::string mode;
        std::string base_url;
    };
    const Case off_cases[] = {
        {"mode off", "off", m_platform.base_url() + "/ws"},
        {"production aimed at the test platform", "production", "http://54.247.95.108/ws"},
    };
    // Turning the mode off hides the card entirely, and so does combining production mode with the
    // test platform's address.
    for (const Case& c : off_cases) {
        SCOPED_TRACE(c.name);
        m_env.set("FNE_MODE", c.mode);
        m_env.set("FNE_BASE_URL", c.base_url);
        const HttpResponse off = secretary.get(path_of(invoice));
        EXPECT_EQ(off.status, 200);
        EXPECT_FALSE(has_markup(off.body, "/fne\"")) << "no certification card";
        EXPECT_FALSE(shows(off.body, "Certifier auprès de la DGI"));
    }
}

TEST_F(FnePages, RateIsReadWithACommaRoundedAndLimitedToTheKnownRates)
{
    answer(200, R"({"reference": "R-OK"})");
    HttpClient secretary = sign_in("secretariat", m_shop);
    struct Case {
        std::string typed;
        std::string code;  // empty: refused
    };
    // The default rate is 9, which an empty entry falls back to.
    m_env.set("FNE_TAUX_TAXE", "9");
    // Rates may use a comma and are rounded to one of 0, 9 or 18: 17,5 gives 18 (TVA), 8,6 gives 9
    // (TVAB), 0 gives TVAD and empty takes the default 9, while 12 and dix are refused.
    const Case cases[] = {{"17,5", "TVA"}, {"8,6", "TVAB"}, {"0", "TVAD"}, {"", "TVAB"}, {"12", ""}, {"dix", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const records::Invoice invoice = raise(11800);
        // The request count taken before the post lets each case check that exactly one request
        // was sent, or none.
        const std::size_t before = m_platform.requests_to(SIGN_PATH).size();
        const HttpResponse page = secretary.post_form(path_of(invoice) + "/fne", {{"taux_taxe", c.typed}});
        EXPECT_EQ(page.status, 200);
        if (c.code.empty()) {
            EXPECT_TRUE(shows(page.body, "Taux de TVA non reconnu : la plateforme n'accepte que 0 %, 9 %, 18 %."));
            // A refused rate sends nothing and records no attempt.
            EXPECT_EQ(m_platform.requests_to(SIGN_PATH).size(), before);
            EXPECT_EQ(attempts(invoice.id), 0);
            continue;
        }
        EXPECT_TRUE(shows(
            page.body, "Facture certifiée par la DGI — n° R-OK (essai : ce numéro n'a aucune valeur fiscale)"));
        ASSERT_EQ(m_platform.requests_to(SIGN_PATH).size(), before + 1);
        EXPECT_EQ(sent_codes().back(), c.code);
    }
}

TEST_F(FnePages, CertifiedInvoiceShowsItsNumberAndIsNeverSentAgain)
{
    answer(200, R"({"reference": "2026-CI-42", "token": "https://verif.example/42", "balance_funds": 500})");
    const records::Invoice invoice = raise(11800);
    HttpClient cashier = sign_in("secretariat", m_shop);
    // First certification; the reply supplies the number, the verification link and a remaining
    // balance of 500.
    cashier.post_form(path_of(invoice) + "/fne", {{"taux_taxe", "18"}});

    const HttpResponse page = cashier.get(path_of(invoice));
    EXPECT_TRUE(shows(page.body, "2026-CI-42"));
    EXPECT_TRUE(has_markup(page.body, "href=\"https://verif.example/42\""));
    EXPECT_TRUE(shows(page.body, "Cette certification vient de l'environnement de test de la DGI."));
    EXPECT_TRUE(shows(page.body, "Solde FNE presque épuisé.")) << "500 left";
    EXPECT_FALSE(shows(page.body, "Certifier auprès de la DGI"));

    // A second post is answered from the stored number without contacting the platform, so the
    // request count stays at one.
    const HttpResponse again = cashier.post_form(path_of(invoice) + "/fne", {{"taux_taxe", "18"}});
    EXPECT_TRUE(shows(again.body, "Facture déjà certifiée (2026-CI-42)."));
    EXPECT_EQ(m_platform.requests_to(SIGN_PATH).size(), 1U);

    const std::vector<std::string> pdf = support::pdf_page_texts(cashier.get(path_of(invoice) + "/pdf").body);
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(pdf[0].find("2026-CI-42"), std::string::npos) << "the PDF carries the certification";
}

TEST_F(FnePages, FailureIsShownAndANetworkOneWaitsForItsRetry)
{
    HttpClient secretary = sign_in("secretariat", m_shop);
    // A 400 refusal shows the error and does not mark the invoice as waiting.
    answer(400, "pointOfSale inconnu");
    const records::Invoice refused = raise(1000);
    const HttpResponse refusal = secretary.post_form(path_of(refused) + "/fne", {});
    EXPECT_TRUE(shows(refusal.body, "Certification impossible : Certification refusée (400) : pointOfSale inconnu"));
    EXPECT_FALSE(shows(refusal.body, "certification en attente"));

    // A 503 leaves the invoice waiting for a retry, with the manual button and the pay form still
    // offered.
    answer(503, "maintenance");
    const records::Invoice waiting = raise(2000);
    const HttpResponse failed = secretary.post_form(path_of(waiting) + "/fne", {});
    EXPECT_TRUE(shows(failed.body, "Certification impossible : Certification refusée (503) : maintenance"));
    EXPECT_TRUE(shows(failed.body, "certification en attente"));
    EXPECT_TRUE(shows(failed.body, "Certifier auprès de la DGI")) << "the manual button stays";
    EXPECT_TRUE(has_markup(failed.body, "value=\"2000\"")) << "the pay form keeps proposing the remaining amount";

    const HttpResponse list = secretary.get("/invoices");
    const std::string pending = core::html_escape("certification en attente");
    // find and rfind agree only when the marker appears once, so exactly one invoice in the list
    // is waiting.
    EXPECT_EQ(list.body.find(pending), list.body.rfind(pending)) << "one invoice waits";
    EXPECT_NE(list.body.find(pending), std::string::npos);
    // The marker lies after the waiting invoice's reference and before the refused one's, which
    // places it on the waiting invoice's row.
    EXPECT_LT(list.body.find(waiting.reference), list.body.find(pending)) << "on the waiting invoice's row";
    EXPECT_GT(list.body.find(refused.reference), list.body.find(pending));
}

TEST_F(FnePages, ModeOffRecordsAFailedAttempt)
{
    m_env.set("FNE_MODE", "off");
    const records::Invoice invoice = raise(1000);
    HttpClient secretary = sign_in("secretariat", m_shop);
    const HttpResponse page = secretary.post_form(path_of(invoice) + "/fne", {});
    EXPECT_TRUE(shows(page.body, "Certification impossible : Certification FNE non configurée sur cette instance."));
    // With the mode off, one failed attempt is still stored but no request is sent.
    EXPECT_EQ(attempts(invoice.id), 1);
    EXPECT_TRUE(m_platform.requests().empty());
}

TEST_F(FnePages, AnotherShopsInvoiceIsNotCertified)
{
    const records::Invoice invoice = raise(1000);
    const std::int64_t other_shop = support::add_boutique("Bouaké").id;
    HttpClient stranger = sign_in("secretariat", other_shop);
    // A secretary of another shop is redirected to the invoice list and a technician of the same
    // shop gets 403; neither leaves an attempt or a request.
    EXPECT_EQ(stranger.post_form(path_of(invoice) + "/fne", {}).location(), "/invoices");
    EXPECT_EQ(sign_in("technicien", m_shop).post_form(path_of(invoice) + "/fne", {}).status, 403);
    EXPECT_EQ(attempts(invoice.id), 0);
    EXPECT_TRUE(m_platform.requests().empty());
}
