/*
 * Exercises the invoice service against a fresh test database: raising invoices from finished
 * repairs, recording payments into the open cash session, cancelling, and the listing and
 * payments-overview queries. Each TEST_F gets its own fixture, so the two shops, the cashier, the
 * client and the first shop's open session exist before any step runs. Invoices are raised through
 * support helpers or create_invoice_for_repair, and payments go through add_payment. Results are
 * read back with get_invoice, raw COUNT queries, cash-session summaries and audit journal entries.
 * Refusal cases check the exact French message and that nothing was written.
 */
#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "services/audit.h"
#include "services/cash_service.h"
#include "services/invoice_service.h"
#include "services/repair_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"

using invoice_service::PaymentCreate;
using records::Invoice;

namespace {

// Non-finite amounts, fed to add_payment to show they are refused with the same message as zero or
// negative ones.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

/// A fresh database with two shops, a cashier, a client of no shop, and the first shop's cash session open.
class InvoiceServiceTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the database and session come before these
    // helpers run, m_cashier can use m_shop, and m_drawer can use both; reordering the fields
    // would break that chain.
    InvoiceServiceTest()
        : m_shop(support::add_boutique("Plateau").id), m_other_shop(support::add_boutique("Bouaké").id),
          m_cashier(support::create_user("caisse", "caissier", "motdepasse1", m_shop).id),
          m_client(support::create_client("Koné", "0707070707").id),
          m_drawer(support::open_cash_session(m_cashier, m_shop))
    {
    }

    // Runs a query returning one integer on the fixture session; the tests use it for COUNT
    // checks.
    std::int64_t count(const std::string& sql) { return support::query_int(m_session, sql); }

    // Raises an invoice of the given total and deposit on a new repair of the fixture client. An
    // empty shop means the first shop, so a repair of no shop needs support::raise_invoice called
    // directly, as later tests do.
    Invoice raise(double total, double deposit = 0.0, std::optional<std::int64_t> shop = {})
    {
        return support::raise_invoice({.client_id = m_client, .boutique_id = shop ? shop : m_shop,
            .estimated_cost = total, .deposit_amount = deposit});
    }

    // Re-reads the invoice from the database, so its figures reflect what add_payment or
    // cancel_invoice stored, not the copy returned at creation.
    Invoice stored(std::int64_t invoice_id) { return invoice_service::get_invoice(m_session, invoice_id)->invoice; }

    // Records a payment by the fixture cashier with only amount and method set; the method
    // defaults to cash.
    core::Outcome<records::Payment> pay(std::int64_t invoice_id, double amount, const std::string& method = "cash")
    {
        return invoice_service::add_payment(m_session, invoice_id, PaymentCreate{.amount = amount, .method = method},
            m_cashier);
    }

    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_cashier;
    std::int64_t m_client;
    // The first shop's open cash session; payments on that shop's invoices land in it.
    records::CashSession m_drawer;
};

// ---- Raising an invoice.

TEST_F(InvoiceServiceTest, InvoiceTotalFollowsTheFinalCostElseEstimateAndParts)
{
    // Two parts priced 1500 and 4000, attached below as two screens and one battery.
    const std::int64_t screen = support::add_component({.reference = "ECR-1", .name = "Écran", .quantity = 5,
        .unit_price = 1500});
    const std::int64_t battery = support::add_component({.reference = "BAT-1", .name = "Batterie", .quantity = 5,
        .unit_price = 4000});
    const std::int64_t with_parts = support::add_invoiceable_repair(
        {.client_id = m_client, .estimated_cost = 20000, .status = "en_cours"});
    ASSERT_TRUE(repair_service::add_component_to_repair(m_session, with_parts, screen, 2, std::nullopt).ok);
    ASSERT_TRUE(repair_service::add_component_to_repair(m_session, with_parts, battery, 1, std::nullopt).ok);
    ASSERT_TRUE(repair_service::update_repair(m_session, with_parts, {.status = "prêt"}, std::nullopt).ok);
    // A delivered repair whose final cost is then set to 0, to show that a zero final cost
    // replaces the estimate instead of counting as unset.
    const std::int64_t free_of_charge = support::add_invoiceable_repair(
        {.client_id = m_client, .estimated_cost = 30000, .status = "livré"});
    ASSERT_TRUE(repair_service::update_repair(m_session, free_of_charge, {.final_cost = 0.0}, std::nullopt).ok);

    const struct {
        const char* name;
        std::int64_t repair_id;
        double total;
    } cases[] = {{"estimate and parts", with_parts, 27000}, {"final cost 0 counts as set", free_of_charge, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raised = invoice_service::create_invoice_for_repair(m_session, c.repair_id);
        ASSERT_TRUE(raised.ok) << raised.message;
        EXPECT_EQ(raised.message, "Facture créée");
        // References are FAC- followed by four upper-case letters or digits.
        EXPECT_TRUE(std::regex_match(raised.object->reference, std::regex("FAC-[A-Z0-9]{4}")));
        EXPECT_EQ(stored(raised.object->id).total_amount, c.total);
        EXPECT_EQ(stored(raised.object->id).client_id, m_client);
    }
    // An invoice with a total of 0 still starts as unpaid rather than paid.
    EXPECT_EQ(stored(invoice_service::get_invoice_for_repair(m_session, free_of_charge)->id).status, "unpaid");
}

TEST_F(InvoiceServiceTest, DepositCountsAsPaidWithoutAPayment)
{
    const struct {
        double deposit;
        const char* status;
    } cases[] = {{0, "unpaid"}, {5000, "partial"}, {27000, "paid"}, {30000, "paid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deposit);
        const Invoice invoice = raise(27000, c.deposit);
        EXPECT_EQ(invoice.paid_amount, c.deposit);
        EXPECT_EQ(invoice.status, c.status);
    }
    // The deposit only shows in paid_amount: no payment row is written and the open session's
    // payments total stays 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(cash_service::session_summary(m_session, m_drawer).payments_total, 0) << "no session holds a deposit";
}

TEST_F(InvoiceServiceTest, OnlyAReadyOrDeliveredRepairIsInvoicedAndOnlyOnce)
{
    const std::int64_t in_progress = support::add_invoiceable_repair({.client_id = m_client, .status = "en_cours"});
    const auto early = invoice_service::create_invoice_for_repair(m_session, in_progress);
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.message, "La réparation doit être en statut 'prêt' ou 'livré' (actuel : en_cours)");
    EXPECT_EQ(invoice_service::create_invoice_for_repair(m_session, 999999).message, "Réparation introuvable");

    // An invoice that was cancelled still blocks a second one for the same repair; the refusal
    // hands back the existing invoice and no row is added.
    const Invoice first = raise(1000);
    ASSERT_TRUE(invoice_service::cancel_invoice(m_session, first.id, m_cashier).ok);
    const auto again = invoice_service::create_invoice_for_repair(m_session, first.repair_id);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "Facture déjà existante (" + first.reference + ")");
    EXPECT_EQ(again.object->id, first.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
}

TEST_F(InvoiceServiceTest, SimultaneousHandOffsRaiseOneInvoice)
{
    // Four threads, each with its own db::Session, try to invoice the same repair; the latch holds
    // each one until all four have arrived, so the calls overlap.
    const std::int64_t repair_id = support::add_invoiceable_repair({.client_id = m_client, .estimated_cost = 100});
    constexpr int ATTEMPTS = 4;
    std::latch start(ATTEMPTS);
    std::vector<std::thread> threads;
    for (int i = 0; i < ATTEMPTS; ++i)
        threads.emplace_back([&] {
            db::Session session;
            start.arrive_and_wait();
            invoice_service::create_invoice_for_repair(session, repair_id);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Whatever the interleaving, one invoice row results; the individual call results are not
    // checked.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
}

// ---- Payments.

TEST_F(InvoiceServiceTest, OverpaymentToleranceIsHalfAPercentComputedInDoubles)
{
    const struct {
        double amount;
        bool accepted;
        const char* status;
    } cases[] = {{9999.99, true, "partial"}, {10000, true, "paid"}, {10040, true, "paid"}, {10050, false, "unpaid"},
        {10060, false, "unpaid"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const Invoice invoice = raise(10000);
        const auto paid = pay(invoice.id, c.amount);
        EXPECT_EQ(paid.ok, c.accepted);
        const Invoice after = stored(invoice.id);
        EXPECT_EQ(after.status, c.status);
        if (c.accepted) {
            EXPECT_EQ(paid.message, "Paiement enregistré");
            EXPECT_EQ(after.paid_amount, c.amount);
        } else {
            EXPECT_EQ(paid.message, "Trop perçu : reste à payer = 10000");
            EXPECT_EQ(after.paid_amount, 0);
        }
    }
    // remaining() on an untouched invoice is its whole total.
    EXPECT_EQ(stored(raise(10000).id).remaining(), 10000);
}

TEST_F(InvoiceServiceTest, RemainingInTheRefusalIsRoundedHalfToEven)
{
    const struct {
        double paid;
        const char* remaining;
    } cases[] = {{2500.5, "7500"}, {2501.5, "7498"}, {2500.25, "7500"}, {0.4, "10000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paid);
        const Invoice invoice = raise(10000);
        ASSERT_TRUE(pay(invoice.id, c.paid).ok);
        EXPECT_EQ(pay(invoice.id, 20000).message, std::string("Trop perçu : reste à payer = ") + c.remaining);
    }
}

TEST_F(InvoiceServiceTest, PaymentLandsInTheSessionWithItsJournalEntry)
{
    const Invoice invoice = raise(30000, 5000);
    // The method is trimmed and lower-cased before being stored. The payment takes the first
    // shop's open session and the cashier as its user.
    const auto paid = invoice_service::add_payment(m_session, invoice.id,
        PaymentCreate{.amount = 10000, .method = "  Orange_Money ", .reference = "OM-778899", .note = "Acompte 2"},
        m_cashier);
    ASSERT_TRUE(paid.ok) << paid.message;
    EXPECT_EQ(paid.object->method, "orange_money");
    EXPECT_EQ(paid.object->cash_session_id, m_drawer.id);
    EXPECT_EQ(paid.object->user_id, m_cashier);
    const invoice_service::InvoiceDetails details = *invoice_service::get_invoice(m_session, invoice.id);
    // A deposit of 5000 plus 10000 paid makes 15000 of 30000, hence partial.
    EXPECT_EQ(details.invoice.paid_amount, 15000);
    EXPECT_EQ(details.invoice.status, "partial");
    ASSERT_EQ(details.payments.size(), 1u);
    EXPECT_EQ(details.payments[0].reference, "OM-778899");
    EXPECT_EQ(details.payments[0].note, "Acompte 2");

    // A single invoice.paid journal entry holds the amount, the normalised method, the new paid
    // total, the invoice total and the status after payment.
    const std::vector<records::AuditLog> entries =
        audit::list_logs(m_session, audit::LogFilter{.action_prefix = "invoice.paid"});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].user_id, m_cashier);
    EXPECT_EQ(entries[0].entity, "invoice");
    EXPECT_EQ(entries[0].entity_id, invoice.id);
    EXPECT_EQ(nlohmann::json::parse(*entries[0].details),
        nlohmann::json({{"amount", 10000.0}, {"method", "orange_money"}, {"new_paid_total", 15000.0},
            {"invoice_total", 30000.0}, {"status_after", "partial"}}));
}

TEST_F(InvoiceServiceTest, RefusedPaymentsChangeNothing)
{
    const Invoice invoice = raise(10000);
    const Invoice cancelled = raise(500);
    ASSERT_TRUE(invoice_service::cancel_invoice(m_session, cancelled.id, m_cashier).ok);
    // Each case trips one check: unknown or cancelled invoice, a non-positive or non-finite
    // amount, or the length limits of 80 for reference, 255 for note and 40 for method, each input
    // one character over.
    const struct {
        const char* name;
        std::int64_t invoice_id;
        PaymentCreate input;
        std::string message;
    } cases[] = {
        {"unknown invoice", 999999, {.amount = 10}, "Facture introuvable"},
        {"cancelled invoice", cancelled.id, {.amount = 10}, "Facture annulée"},
        {"amount 0", invoice.id, {.amount = 0}, "Montant doit être > 0"},
        {"amount below 0", invoice.id, {.amount = -10}, "Montant doit être > 0"},
        {"amount not a number", invoice.id, {.amount = NaN}, "Montant doit être > 0"},
        {"amount infinite", invoice.id, {.amount = INF}, "Montant doit être > 0"},
        {"reference too long", invoice.id, {.amount = 10, .reference = std::string(81, '7')},
            "Référence : 80 caractères maximum"},
        {"note too long", invoice.id, {.amount = 10, .note = std::string(256, 'n')}, "Note : 255 caractères maximum"},
        {"method too long", invoice.id, {.amount = 10, .method = std::string(41, 'm')},
            "Méthode : 40 caractères maximum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = invoice_service::add_payment(m_session, c.invoice_id, c.input, m_cashier);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
    }
    // None of the refusals writes a payment, changes paid_amount or adds a journal entry.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(stored(invoice.id).paid_amount, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_logs WHERE action = 'invoice.paid'"), 0);
}

TEST_F(InvoiceServiceTest, PaymentNeedsTheOpenSessionOfTheRepairsShop)
{
    // This invoice belongs to the second shop, which has no open session yet, so paying it is
    // refused even though the first shop's session is open.
    const Invoice elsewhere = raise(8000, 0, m_other_shop);
    const auto refused = pay(elsewhere.id, 8000);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message,
        "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements.");
    EXPECT_EQ(stored(elsewhere.id).paid_amount, 0);

    // Once the second shop's session is open, the same payment succeeds and goes into it.
    const records::CashSession other_drawer = support::open_cash_session(m_cashier, m_other_shop);
    const auto paid = pay(elsewhere.id, 8000);
    ASSERT_TRUE(paid.ok) << paid.message;
    EXPECT_EQ(paid.object->cash_session_id, other_drawer.id);

    // A repair of no shop takes the session opened last, whichever shop it belongs to; the client's shop plays no
    // part, unlike for the invoice's visibility.
    const std::int64_t shop_client = support::create_client("Yao", "0505", m_shop).id;
    const Invoice shopless =
        support::raise_invoice({.client_id = shop_client, .boutique_id = std::nullopt, .estimated_cost = 100});
    EXPECT_EQ(pay(shopless.id, 100).object->cash_session_id, other_drawer.id);
}

TEST_F(InvoiceServiceTest, AnInterruptedPaymentLeavesNoFigure)
{
    const Invoice invoice = raise(10000);
    // The trigger aborts every update of invoices, so the payment fails after validation. The
    // checks below show that the payment row, the journal entry and the session count are all left
    // unwritten along with it.
    m_session.execute("CREATE TRIGGER fail_invoice BEFORE UPDATE ON invoices "
                      "BEGIN SELECT RAISE(ABORT, 'disque simulé plein'); END");
    const auto refused = pay(invoice.id, 4000);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Erreur lors du paiement : disque simulé plein");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_logs WHERE action = 'invoice.paid'"), 0);
    EXPECT_EQ(cash_service::session_summary(m_session, m_drawer).n_payments, 0);
}

// ---- Cancelling.

TEST_F(InvoiceServiceTest, CancellationOnlyWhileNothingWasReceived)
{
    // One invoice with a recorded payment, one with only a deposit, and one untouched; the first
    // two both have paid_amount above 0 and so cannot be cancelled.
    const Invoice paid = raise(10000);
    ASSERT_TRUE(pay(paid.id, 1000).ok);
    const Invoice deposit = raise(10000, 2000);
    const Invoice untouched = raise(10000);
    for (const std::int64_t id : {paid.id, deposit.id}) {
        const auto refused = invoice_service::cancel_invoice(m_session, id, m_cashier);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, "Impossible : la facture a déjà reçu des paiements");
        EXPECT_NE(stored(id).status, "cancelled");
    }
    EXPECT_EQ(invoice_service::cancel_invoice(m_session, 999999, m_cashier).message, "Facture introuvable");

    const auto cancelled = invoice_service::cancel_invoice(m_session, untouched.id, m_cashier);
    ASSERT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.message, "Annulée");
    EXPECT_EQ(stored(untouched.id).status, "cancelled");
    const std::vector<records::AuditLog> entries =
        audit::list_logs(m_session, audit::LogFilter{.action_prefix = "invoice.cancelled"});
    ASSERT_EQ(entries.size(), 1u);
    // The cancellation journal entry records only the invoice reference.
    EXPECT_EQ(nlohmann::json::parse(*entries[0].details), nlohmann::json({{"reference", untouched.reference}}));
}

// ---- Method keys and the payments overview.

TEST(PaymentMethods, KnownKeysHaveTheirLabelsAndOthersAreCapitalised)
{
    // Known keys map to fixed labels, several keys sharing one label. Unknown keys get a capital
    // first letter and the rest lower-cased, accented letters included.
    const std::pair<const char*, const char*> cases[] = {{"cash", "Espèces"}, {"card", "Carte"},
        {"mobile", "Mobile Money"}, {"mobile_money", "Mobile Money"}, {"transfer", "Virement"}, {"check", "Chèque"},
        {"wave", "Wave"}, {"om", "Orange Money"}, {"orange_money", "Orange Money"}, {"mtn", "MTN Money"},
        {"moov_money", "Moov Money"}, {"bitcoin", "Bitcoin"}, {"PAYPAL", "Paypal"}, {"éclair", "Éclair"}};
    for (const auto& [key, label] : cases)
        EXPECT_EQ(invoice_service::method_label(key), label) << key;
    EXPECT_EQ(invoice_service::normalise_method("  WAVE "), "wave");
    // Blank input falls back to cash.
    EXPECT_EQ(invoice_service::normalise_method("   "), "cash");
}

TEST_F(InvoiceServiceTest, OverviewTotalsEveryMatchingPaymentBeyondTheListedOnes)
{
    const Invoice invoice = raise(1000000);
    // Six payments of 100: i = 0 and i = 3 use wave, the other four use cash.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(pay(invoice.id, 100, i % 3 == 0 ? "wave" : "cash").ok);
    // Ages the first payment, a wave one, out of any recent period; ids start at 1 in the fresh
    // database.
    m_session.execute("UPDATE payments SET created_at = '2020-01-01 00:00:00.000000' WHERE id = 1");

    const invoice_service::PaymentOverview overview =
        invoice_service::payments_overview(m_session, {.days = 30, .limit = 3});
    // The limit caps the listing at 3, newest first, while the totals cover all five payments
    // within 30 days: cash 4 × 100 = 400, wave 1 × 100, grand total 500.
    ASSERT_EQ(overview.payments.size(), 3u);
    EXPECT_EQ(overview.payments[0].payment.id, 6) << "newest first";
    EXPECT_EQ(overview.payments[0].invoice_reference, invoice.reference);
    EXPECT_EQ(overview.payments[0].client_id, m_client);
    ASSERT_EQ(overview.totals_by_method.size(), 2u);
    EXPECT_EQ(overview.totals_by_method[0].method, "cash");
    EXPECT_EQ(overview.totals_by_method[0].count, 4);
    EXPECT_EQ(overview.totals_by_method[0].total, 400);
    EXPECT_EQ(overview.totals_by_method[1].count, 1) << "the old payment is out of the period";
    EXPECT_EQ(overview.grand_total, 500);

    // With a long period and a wave filter, both wave payments count: 200.
    EXPECT_EQ(invoice_service::payments_overview(m_session, {.method = "wave", .days = 3650}).grand_total, 200);
}

TEST_F(InvoiceServiceTest, OverviewOfAShopTakesThePaymentsOfItsRepairs)
{
    // Opens the second shop's session so its invoice can be paid.
    support::open_cash_session(m_cashier, m_other_shop);
    ASSERT_TRUE(pay(raise(700).id, 700).ok);
    ASSERT_TRUE(pay(raise(900, 0, m_other_shop).id, 900).ok);
    const std::int64_t shop_client = support::create_client("Yao", "0505", m_shop).id;
    const Invoice shopless =
        support::raise_invoice({.client_id = shop_client, .boutique_id = std::nullopt, .estimated_cost = 50});
    ASSERT_TRUE(pay(shopless.id, 50).ok);

    // A shop's overview counts payments on its own repairs only. The 50 paid on a repair of no
    // shop appears only in the unfiltered total, 700 + 900 + 50 = 1650, even though its client
    // belongs to the first shop.
    EXPECT_EQ(invoice_service::payments_overview(m_session, {.boutique_id = m_shop}).grand_total, 700);
    EXPECT_EQ(invoice_service::payments_overview(m_session, {.boutique_id = m_other_shop}).grand_total, 900);
    EXPECT_EQ(invoice_service::payments_overview(m_session, {}).grand_total, 1650);
}

TEST_F(InvoiceServiceTest, ListShowsTheInvoicesAShopMaySee)
{
    const Invoice own = raise(100);
    const Invoice other = raise(200, 0, m_other_shop);
    const std::int64_t other_client = support::create_client("Yao", "0505", m_other_shop).id;
    const Invoice through_client =
        support::raise_invoice({.client_id = other_client, .boutique_id = std::nullopt, .estimated_cost = 300});
    const Invoice shared =
        support::raise_invoice({.client_id = m_client, .boutique_id = std::nullopt, .estimated_cost = 400});
    ASSERT_TRUE(invoice_service::cancel_invoice(m_session, shared.id, m_cashier).ok);

    const auto ids = [&](const invoice_service::InvoiceFilter& filter) {
        std::vector<std::int64_t> found;
        for (const invoice_service::ListedInvoice& listed : invoice_service::list_invoices(m_session, filter))
            found.push_back(listed.invoice.id);
        return found;
    };
    // Lists come newest first, and cancelled invoices stay listed unless a status filter is set.
    // Each shop sees its own invoices and the one whose repair and client have no shop. The second
    // shop also sees the invoice whose repair has no shop but whose client is its own.
    EXPECT_EQ(ids({}), (std::vector<std::int64_t>{shared.id, through_client.id, other.id, own.id}));
    EXPECT_EQ(ids({.visible_to_shop = m_shop}), (std::vector<std::int64_t>{shared.id, own.id}));
    EXPECT_EQ(ids({.visible_to_shop = m_other_shop}), (std::vector<std::int64_t>{shared.id, through_client.id, other.id}));
    EXPECT_EQ(ids({.status = "cancelled"}), (std::vector<std::int64_t>{shared.id}));
    EXPECT_EQ(ids({.client_id = other_client}), (std::vector<std::int64_t>{through_client.id}));
    // With limit 1 only the newest invoice, the cancelled one of the fixture client, is listed;
    // clients_of maps that client id to its record.
    const std::vector<invoice_service::ListedInvoice> listed = invoice_service::list_invoices(m_session, {.limit = 1});
    EXPECT_EQ(invoice_service::clients_of(m_session, listed).at(m_client).nom, "Koné");
}

} // namespace
