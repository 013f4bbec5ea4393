/*
 * Drives the invoice and payment pages through a live test server that has only the auth, repair,
 * invoice and cash routes, then checks the HTML each answer carries and the rows the database
 * holds afterwards. The InvoicePages fixture builds two shops, one client, a cashier of the first
 * shop and an open cash session in that shop only, so payments on the second shop's invoices are
 * refused until a test opens its drawer. Tests raise invoices through the fixture and act through
 * HttpClient sessions signed in by role and shop. They read results back with stored and count,
 * each on a fresh database session.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/session.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/invoice_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_cash.h"
#include "web/routes_invoices.h"
#include "web/routes_repairs.h"

using support::HttpClient;
using support::HttpResponse;

namespace {

// Builds the server with the four route groups these pages need; the fixture hands it to
// AdminServer by name.
server::Application invoice_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_repair_routes,
        web::register_invoice_routes, web::register_cash_routes});
}

/// The invoice pages over two shops, a client of no shop, and the first shop's drawer open.
class InvoicePages : public admin_test::AdminServer {
protected:
    // Members are initialised in declaration order, so m_shop is set before m_opener's user is
    // created in it; moving m_opener above m_shop would pass create_user an uninitialised id. The
    // client gets no shop, and only the first shop's drawer is opened here.
    InvoicePages()
        : AdminServer(invoice_application), m_shop(support::add_boutique("Plateau").id),
          m_other_shop(support::add_boutique("Bouaké").id),
          m_client(support::create_client("Koné", "0707070707", std::nullopt, "Awa").id),
          m_opener(support::create_user("ouverture", "caissier", "motdepasse1", m_shop).id)
    {
        support::open_cash_session(m_opener, m_shop);
    }

    // Raises an invoice in the first shop for the fixture's client, with total as the estimated
    // cost and deposit, 0 unless given, as the deposit amount; 27000 with a 30000 deposit starts
    // out paid, as DepositPaysTheInvoiceAtOnce shows.
    records::Invoice invoice(double total, double deposit = 0.0)
    {
        return support::raise_invoice(
            {.client_id = m_client, .boutique_id = m_shop, .estimated_cost = total, .deposit_amount = deposit});
    }

    // Page path of an invoice; the pay and cancel actions append /pay and /cancel to it.
    static std::string path_of(const records::Invoice& invoice) { return "/invoices/" + std::to_string(invoice.id); }

    // Reads the invoice back through its own session, so assertions see what the requests left in
    // the database rather than the copy returned when it was raised; the id must name an existing
    // invoice.
    static records::Invoice stored(std::int64_t invoice_id)
    {
        db::Session session;
        return invoice_service::get_invoice(session, invoice_id)->invoice;
    }

    // Runs a query whose first row's first column is an integer: a COUNT in most tests, and the
    // cash_session_id of the only payment in one.
    static std::int64_t count(const std::string& sql)
    {
        db::Session session;
        return support::query_int(session, sql);
    }

    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_client;
    std::int64_t m_opener;
};

// ---- Guards.

TEST_F(InvoicePages, EachPageAsksForItsPermission)
{
    const records::Invoice raised = invoice(1000);
    HttpClient anonymous = m_server->client();
    // Anonymous requests to the list, an invoice and the payments page each redirect to login,
    // with the requested path percent-encoded in next.
    for (const std::string& path : {std::string("/invoices"), path_of(raised), std::string("/payments")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(anonymous.get(path).location(), "/login?next=" + web::percent_encode(path));
    }
    // A technicien may read an invoice but gets 403 on paying it and on the payments list,
    // magasinier gets 403 on the list, and the refused payment leaves no row.
    HttpClient technician = sign_in("technicien");
    EXPECT_EQ(technician.get(path_of(raised)).status, 200) << "a technician reads invoices";
    EXPECT_EQ(technician.post_form(path_of(raised) + "/pay", {{"amount", "1000"}}).status, 403);
    EXPECT_EQ(technician.get("/payments").status, 403);
    EXPECT_EQ(sign_in("magasinier").get("/invoices").status, 403);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
}

// ---- The hand-off from the repair's page.

TEST_F(InvoicePages, ReadyRepairIsHandedOverToItsInvoice)
{
    // A repair ready to invoice, estimated at 12345; its page offers a form posting to the
    // repair's /invoice action.
    const std::int64_t repair = support::add_invoiceable_repair(
        {.client_id = m_client, .boutique_id = m_shop, .estimated_cost = 12345});
    HttpClient secretary = sign_in("secretariat", m_shop);
    const HttpResponse page = secretary.get("/repairs/" + std::to_string(repair));
    EXPECT_TRUE(has_markup(page.body, "action=\"/repairs/" + std::to_string(repair) + "/invoice\""));

    // The hand-off answers 303 to the new invoice; rfind at position 0 checks that the location
    // starts with /invoices/.
    const HttpResponse handed = secretary.post_form("/repairs/" + std::to_string(repair) + "/invoice", {});
    ASSERT_EQ(handed.status, 303) << handed.body;
    const std::string location = handed.location();
    ASSERT_EQ(location.rfind("/invoices/", 0), 0u) << location;
    const HttpResponse shown = secretary.get(location);
    // The total shows with its thousands grouped as 12 345 while the pay field proposes the raw
    // remaining 12345, and a secretariat user sees the client's full name.
    EXPECT_TRUE(shows(shown.body, "12 345"));
    EXPECT_TRUE(shows(shown.body, "Awa Koné"));
    EXPECT_TRUE(has_markup(shown.body, "name=\"amount\" type=\"number\"")) << "the pay form is offered";
    EXPECT_TRUE(has_markup(shown.body, "value=\"12345\"")) << "the remaining amount is proposed";
    EXPECT_TRUE(has_markup(shown.body, "value=\"orange_money\"")) << "each mobile-money operator is a button";

    // Reloading the repair page now links to the invoice at that location.
    const HttpResponse again = secretary.get("/repairs/" + std::to_string(repair));
    EXPECT_TRUE(has_markup(again.body, "href=\"" + location + "\"")) << "the repair links to its invoice";
}

TEST_F(InvoicePages, RefusedHandOffsShowTheRepairPageWithTheReason)
{
    // Three refusals are set up: a repair still en_cours, a repair whose invoice exists though
    // cancelled, and a repair in the other shop.
    const std::int64_t in_progress =
        support::add_invoiceable_repair({.client_id = m_client, .boutique_id = m_shop, .status = "en_cours"});
    const records::Invoice cancelled = invoice(500);
    {
        // The block ends this session before any request reaches the server.
        db::Session session;
        ASSERT_TRUE(invoice_service::cancel_invoice(session, cancelled.id, std::nullopt).ok);
    }
    const std::int64_t elsewhere = support::add_invoiceable_repair({.client_id = m_client, .boutique_id = m_other_shop});
    HttpClient secretary = sign_in("secretariat", m_shop);

    // A wrong status re-renders the repair's own page with 200 and the reason, rather than
    // redirecting.
    const HttpResponse early = secretary.post_form("/repairs/" + std::to_string(in_progress) + "/invoice", {});
    EXPECT_EQ(early.status, 200);
    EXPECT_TRUE(shows(early.body, "La réparation doit être en statut 'prêt' ou 'livré' (actuel : en_cours)"));
    EXPECT_TRUE(has_markup(early.body, "<h1 class=\"repair-reference\">")) << "the repair's own page";

    // A cancelled invoice still blocks a second one for its repair; the message names the existing
    // reference.
    const HttpResponse twice = secretary.post_form("/repairs/" + std::to_string(cancelled.repair_id) + "/invoice", {});
    EXPECT_EQ(twice.status, 200);
    EXPECT_TRUE(shows(twice.body, "Facture déjà existante (" + cancelled.reference + ")"));

    // A repair of another shop is not shown: the hand-off redirects to the repairs list. The
    // invoice count of 1 is the cancelled one, so none of the refusals created a row.
    const HttpResponse hidden = secretary.post_form("/repairs/" + std::to_string(elsewhere) + "/invoice", {});
    EXPECT_EQ(hidden.status, 303);
    EXPECT_EQ(hidden.location(), "/repairs");
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
}

// ---- Payments.

TEST_F(InvoicePages, OverpaymentBoundaryOnThePayForm)
{
    // Each case raises a fresh 10000 invoice: paying 10040 is accepted and settles it, while 10050
    // and 10060 are refused as overpayment, so the limit lies between a surplus of 40 and one of
    // 50.
    const struct {
        const char* amount;
        bool accepted;
    } cases[] = {{"10040", true}, {"10050", false}, {"10060", false}};
    HttpClient cashier = sign_in("caissier", m_shop);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const records::Invoice raised = invoice(10000);
        const HttpResponse answer = cashier.post_form(path_of(raised) + "/pay", {{"amount", c.amount}});
        ASSERT_EQ(answer.status, 200);
        // Accepted, the invoice turns paid and the pay form disappears; refused, nothing is
        // recorded, the remaining 10000 is quoted and the typed amount stays in the field.
        if (c.accepted) {
            EXPECT_TRUE(shows(answer.body, "Paiement enregistré"));
            EXPECT_EQ(stored(raised.id).status, "paid");
            EXPECT_FALSE(has_markup(answer.body, "name=\"amount\"")) << "nothing is left to pay";
        } else {
            EXPECT_TRUE(shows(answer.body, "Trop perçu : reste à payer = 10000"));
            EXPECT_EQ(stored(raised.id).paid_amount, 0);
            EXPECT_TRUE(has_markup(answer.body, "value=\"" + std::string(c.amount) + "\"")) << "the amount stays";
        }
    }
    // Only the 10040 case stores a payment.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(InvoicePages, BadPaymentInputIsRefusedAndChangesNothing)
{
    const records::Invoice raised = invoice(10000);
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::string pay = path_of(raised) + "/pay";
    // A missing or non-numeric amount gets 422, whereas parseable values such as nan, inf, 0 and
    // -5 reach validation and re-render the form with 200 and the amount message.
    EXPECT_EQ(cashier.post_form(pay, {{"method", "cash"}}).status, 422) << "no amount";
    EXPECT_EQ(cashier.post_form(pay, {{"amount", "dix mille"}}).status, 422);
    for (const char* amount : {"nan", "inf", "0", "-5"}) {
        SCOPED_TRACE(amount);
        const HttpResponse answer = cashier.post_form(pay, {{"amount", amount}});
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, "Montant doit être > 0"));
    }
    // An 81-character reference is one over its 80 limit; the form re-renders keeping the note and
    // with wave still checked.
    const HttpResponse long_reference = cashier.post_form(pay,
        {{"amount", "500"}, {"method", "wave"}, {"reference", std::string(81, '7')}, {"note", "client pressé"}});
    EXPECT_TRUE(shows(long_reference.body, "Référence : 80 caractères maximum"));
    EXPECT_TRUE(shows(long_reference.body, "client pressé")) << "the form keeps what was typed";
    EXPECT_TRUE(has_markup(long_reference.body, "value=\"wave\" checked"));
    // A 256-character note is one over its 255 limit.
    const HttpResponse long_note = cashier.post_form(pay, {{"amount", "500"}, {"note", std::string(256, 'n')}});
    EXPECT_TRUE(shows(long_note.body, "Note : 255 caractères maximum"));
    // None of these attempts stores a payment or changes the paid amount.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(stored(raised.id).paid_amount, 0);
}

TEST_F(InvoicePages, PaymentNeedsAnOpenSessionAndLandsInItsShops)
{
    // An invoice in the second shop, whose drawer the fixture left closed, so even an admin's
    // payment is refused with the no-session message.
    const records::Invoice elsewhere = support::raise_invoice(
        {.client_id = m_client, .boutique_id = m_other_shop, .estimated_cost = 3000});
    HttpClient admin = sign_in("admin");
    const HttpResponse refused = admin.post_form(path_of(elsewhere) + "/pay", {{"amount", "3000"}});
    EXPECT_TRUE(shows(refused.body,
        "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);

    // Once that shop's drawer opens, the payment succeeds, mtn_money shows by its label, and the
    // only payment row points at this drawer rather than the first shop's.
    const records::CashSession other_drawer = support::open_cash_session(m_opener, m_other_shop);
    const HttpResponse paid =
        admin.post_form(path_of(elsewhere) + "/pay", {{"amount", "3000"}, {"method", "mtn_money"}, {"reference", "MTN-1"}});
    EXPECT_TRUE(shows(paid.body, "Paiement enregistré"));
    EXPECT_TRUE(shows(paid.body, "MTN Money"));
    EXPECT_EQ(count("SELECT cash_session_id FROM payments"), other_drawer.id);
}

TEST_F(InvoicePages, DepositPaysTheInvoiceAtOnce)
{
    // A 30000 deposit on a 27000 invoice covers it, so the page shows it paid with neither a pay
    // form nor a cancel action.
    const records::Invoice prepaid = invoice(27000, 30000);
    HttpClient cashier = sign_in("caissier", m_shop);
    const HttpResponse page = cashier.get(path_of(prepaid));
    EXPECT_TRUE(shows(page.body, "Payée"));
    EXPECT_FALSE(has_markup(page.body, "name=\"amount\""));
    EXPECT_FALSE(has_markup(page.body, "/cancel\"")) << "a deposit forbids the cancellation";
}

// ---- Cancelling.

TEST_F(InvoicePages, CancellationIsRefusedOnceSomethingWasPaid)
{
    // Two 5000 invoices; paying 1000 on the first leaves it partial.
    const records::Invoice paid = invoice(5000);
    const records::Invoice untouched = invoice(5000);
    HttpClient admin = sign_in("admin");
    ASSERT_EQ(admin.post_form(path_of(paid) + "/pay", {{"amount", "1000"}}).status, 200);

    // Cancelling after a payment is refused on the invoice page, whose pay form proposes 5000 -
    // 1000 = 4000, and the status stays partial.
    const HttpResponse refused = admin.post_form(path_of(paid) + "/cancel", {});
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(shows(refused.body, "Impossible : la facture a déjà reçu des paiements"));
    EXPECT_TRUE(has_markup(refused.body, "value=\"4000\"")) << "the pay form still proposes what remains";
    EXPECT_EQ(stored(paid.id).status, "partial");

    // The untouched invoice cancels, and a later payment on it is refused with the
    // cancelled-invoice message.
    const HttpResponse cancelled = admin.post_form(path_of(untouched) + "/cancel", {});
    EXPECT_TRUE(shows(cancelled.body, "Annulée"));
    EXPECT_EQ(stored(untouched.id).status, "cancelled");
    const HttpResponse after = admin.post_form(path_of(untouched) + "/pay", {{"amount", "100"}});
    EXPECT_TRUE(shows(after.body, "Facture annulée"));
}

// ---- Shop scoping and the lists.

TEST_F(InvoicePages, StaffOfAShopSeeOnlyItsInvoices)
{
    // One invoice per shop; the first shop's cashier lists only its own and sees the client as
    // Client #id, never the name.
    const records::Invoice own = invoice(1000);
    const records::Invoice other = support::raise_invoice(
        {.client_id = m_client, .boutique_id = m_other_shop, .estimated_cost = 2000});
    HttpClient cashier = sign_in("caissier", m_shop);
    const HttpResponse list = cashier.get("/invoices");
    EXPECT_TRUE(shows(list.body, own.reference));
    EXPECT_FALSE(shows(list.body, other.reference));
    EXPECT_TRUE(shows(list.body, "Client #" + std::to_string(m_client))) << "a cashier sees no personal data";
    EXPECT_FALSE(shows(list.body, "Koné"));

    // Reading, paying or cancelling the other shop's invoice directly each redirect to the list
    // and leave it unpaid.
    EXPECT_EQ(cashier.get(path_of(other)).location(), "/invoices");
    EXPECT_EQ(cashier.post_form(path_of(other) + "/pay", {{"amount", "2000"}}).location(), "/invoices");
    EXPECT_EQ(cashier.post_form(path_of(other) + "/cancel", {}).location(), "/invoices");
    EXPECT_EQ(stored(other.id).status, "unpaid");

    // An admin lists every shop's invoices; filtering on paid hides the first invoice, which is
    // still unpaid.
    const HttpResponse everything = sign_in("admin").get("/invoices");
    EXPECT_TRUE(shows(everything.body, other.reference));
    const HttpResponse paid_only = sign_in("admin").get("/invoices?status=paid");
    EXPECT_FALSE(shows(paid_only.body, own.reference));
}

TEST_F(InvoicePages, PaymentsOverviewTotalsByMethodForTheShop)
{
    // Opening the second shop's drawer lets its 7000 payment succeed next to the first shop's 1500
    // by wave and 2500 by the default method.
    support::open_cash_session(m_opener, m_other_shop);
    HttpClient admin = sign_in("admin");
    ASSERT_EQ(admin.post_form(path_of(invoice(1500)) + "/pay", {{"amount", "1500"}, {"method", "wave"}}).status, 200);
    ASSERT_EQ(admin.post_form(path_of(invoice(2500)) + "/pay", {{"amount", "2500"}}).status, 200);
    const records::Invoice other = support::raise_invoice(
        {.client_id = m_client, .boutique_id = m_other_shop, .estimated_cost = 7000});
    ASSERT_EQ(admin.post_form(path_of(other) + "/pay", {{"amount", "7000"}}).status, 200);

    // The admin's total is 1500 + 2500 + 7000 = 11 000; the first shop's cashier sees 1500 + 2500
    // = 4 000 and not the other shop's reference.
    const HttpResponse all = admin.get("/payments");
    ASSERT_EQ(all.status, 200);
    EXPECT_TRUE(shows(all.body, "11 000"));
    HttpClient cashier = sign_in("caissier", m_shop);
    const HttpResponse shop = cashier.get("/payments");
    EXPECT_TRUE(shows(shop.body, "4 000"));
    EXPECT_FALSE(shows(shop.body, other.reference));
    // Filtering on wave over seven days leaves 1 500 and drops the 4 000 total.
    const HttpResponse wave = cashier.get("/payments?method=wave&days=7");
    EXPECT_TRUE(shows(wave.body, "1 500"));
    EXPECT_FALSE(shows(wave.body, "4 000"));
    // A days value of 0, of 366 or of a word gets 422.
    for (const char* days : {"0", "366", "trente"})
        EXPECT_EQ(cashier.get(std::string("/payments?days=") + days).status, 422) << days;
}

} // namespace
