/*
 * Tests the cash-drawer sessions of cash_service: opening with a float, recording movements,
 * taking payments through invoice_service, closing against a counted amount, the Z-report summary
 * and the session listing. The fixture gives each test a fresh database with two shops, a cashier
 * of the first shop and a client. Its pay helper sends payments through
 * invoice_service::add_payment, which attaches them to the open session of the invoice's shop.
 * Refusals are checked both by their message and by counting rows with raw SQL, to show that
 * nothing was written. The rule of one open session per shop is tested through the service,
 * through racing threads and through direct inserts that the database itself rejects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/formatting.h"
#include "db/session.h"
#include "db/values.h"
#include "services/cash_service.h"
#include "services/invoice_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"

using cash_service::SessionSummary;
using records::CashSession;

namespace {

// Non-finite amounts, used to show that they are refused with the same message as a negative one.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

/// A fresh database with two shops, a cashier of each, and a client of no shop.
class CashServiceTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_database and m_session exist before these
    // helpers insert the shops, the cashier and the client.
    CashServiceTest()
        : m_shop(support::add_boutique("Plateau").id), m_other_shop(support::add_boutique("Yopougon").id),
          m_cashier(support::create_user("caisse1", "caissier", "motdepasse1", m_shop).id),
          m_client(support::create_client("Koné", "0707070707").id)
    {
    }

    // Runs a scalar query on the fixture's session, used to count the rows a service call should
    // or should not have written.
    std::int64_t count(const std::string& sql) { return support::query_int(m_session, sql); }

    /// The other shop's cashier, made when a test needs one (a password hash costs a while).
    std::int64_t other_cashier()
    {
        // Made on first use and cached, so later calls return the same id; this user belongs to
        // m_other_shop.
        if (!m_other_cashier)
            m_other_cashier = support::create_user("caisse2", "caissier", "motdepasse1", m_other_shop).id;
        return *m_other_cashier;
    }

    /// A payment on a new invoice of the shop, through the invoice service.
    records::Payment pay(std::optional<std::int64_t> boutique_id, double amount, const std::string& method)
    {
        // The invoice's estimated cost equals the amount, so one payment covers it. add_payment
        // accepts the payment only when the shop has an open session.
        const records::Invoice invoice = support::raise_invoice(
            {.client_id = m_client, .boutique_id = boutique_id, .estimated_cost = amount});
        core::Outcome<records::Payment> paid = invoice_service::add_payment(
            m_session, invoice.id, {.amount = amount, .method = method}, m_cashier);
        // A refused payment is a non-fatal failure and yields an empty Payment, so the test goes
        // on to its own checks.
        EXPECT_TRUE(paid.ok) << paid.message;
        return paid.ok ? *paid.object : records::Payment{};
    }

    void move(std::int64_t session_id, const std::string& kind, double amount, const std::string& label)
    {
        // Recorded in m_cashier's name; a refusal fails the test without stopping it.
        const auto recorded = cash_service::add_movement(m_session, session_id, m_cashier, kind, amount, label);
        EXPECT_TRUE(recorded.ok) << recorded.message;
    }

    /// The worked example of the Z report: a float of 50000, a cash payment of 15000, a mobile-money payment of
    /// 20000, an expense of 3000, cash brought in for 10000 and a correction of 500.
    CashSession worked_example()
    {
        // The session opens first, since payments and movements attach only to an open session of
        // the shop.
        const CashSession opened = support::open_cash_session(m_cashier, m_shop, 50000);
        pay(m_shop, 15000, "cash");
        pay(m_shop, 20000, "mobile_money");
        move(opened.id, "expense", 3000, "Carburant groupe");
        move(opened.id, "cash_in", 10000, "Complément monnaie");
        move(opened.id, "correction", 500, "Erreur de saisie");
        return opened;
    }

    SessionSummary summary_of(std::int64_t session_id)
    {
        // The session is re-read before summarising, so the summary sees any change made by
        // closing; the dereference assumes the id exists.
        return cash_service::session_summary(m_session, *cash_service::find_session(m_session, session_id));
    }

    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_cashier;
    std::int64_t m_client;
    std::optional<std::int64_t> m_other_cashier;
};

// ---- The Z report.

TEST_F(CashServiceTest, WorkedExampleGivesTheExpectedCash)
{
    const CashSession session = worked_example();
    const SessionSummary summary = summary_of(session.id);
    EXPECT_EQ(summary.opening, 50000);
    EXPECT_EQ(summary.cash_in, 10000);
    EXPECT_EQ(summary.cash_out, 0);
    EXPECT_EQ(summary.expenses, 3000);
    EXPECT_EQ(summary.corrections, 500);
    EXPECT_EQ(summary.payments_cash, 15000);
    EXPECT_EQ(summary.payments_other, 20000);
    EXPECT_EQ(summary.payments_total, 35000);
    // Only cash in the drawer counts: 50000 float + 15000 cash payment + 10000 brought in − 3000
    // expense − 500 correction = 72500. The 20000 mobile-money payment stays out.
    EXPECT_EQ(summary.theoretical, 72500);
    // The four movements are the float, the expense, the cash brought in and the correction;
    // payments are counted apart.
    EXPECT_EQ(summary.n_movements, 4) << "the opening float counts";
    EXPECT_EQ(summary.n_payments, 2);
    ASSERT_EQ(summary.by_method.size(), 2u);
    EXPECT_EQ(summary.by_method[0].method, "cash");
    EXPECT_EQ(summary.by_method[0].count, 1);
    EXPECT_EQ(summary.by_method[0].total, 15000);
    EXPECT_EQ(summary.by_method[1].method, "mobile_money");
    EXPECT_EQ(summary.by_method[1].count, 1);
    EXPECT_EQ(summary.by_method[1].total, 20000);
    // The counted amount and the variance stay empty while the session is open.
    EXPECT_FALSE(summary.counted);
    EXPECT_FALSE(summary.variance);
}

TEST_F(CashServiceTest, ClosingFreezesTheCountAndItsVariance)
{
    const struct {
        double counted;
        double variance;
    } closings[] = {{72000, -500}, {73000, 500}, {72500, 0}};
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.counted);
        // Each pass opens a new session for the same shop, which works only because the previous
        // pass closed its session.
        const CashSession session = worked_example();
        // Closed by a cashier of another shop, and the stored closed_by_id is that user; the note
        // is stored trimmed.
        const auto closed = cash_service::close_session(m_session, session.id, other_cashier(), closing.counted,
            "  monnaie laissée pour demain ");
        ASSERT_TRUE(closed.ok) << closed.message;
        EXPECT_EQ(closed.message, "Session fermée");
        const CashSession stored = *cash_service::find_session(m_session, session.id);
        EXPECT_EQ(stored.status, "closed");
        // The theoretical amount is stored at closing along with the count.
        EXPECT_EQ(stored.theoretical_amount, 72500);
        EXPECT_EQ(stored.counted_amount, closing.counted);
        EXPECT_EQ(stored.variance, closing.variance);
        EXPECT_EQ(stored.closed_by_id, other_cashier());
        EXPECT_EQ(stored.notes_close, "monnaie laissée pour demain");
        EXPECT_TRUE(stored.closed_at);
        // After closing, the summary reports the stored count and variance.
        const SessionSummary summary = summary_of(session.id);
        EXPECT_EQ(summary.counted, closing.counted);
        EXPECT_EQ(summary.variance, closing.variance);
    }
}

TEST_F(CashServiceTest, MethodsComeInTheOrderOfTheirFirstPayment)
{
    // No float is given, so the theoretical amount below is just the cash payment.
    support::open_cash_session(m_cashier, m_shop);
    const CashSession session = *cash_service::get_open_session(m_session, m_shop);
    pay(m_shop, 1000, "wave");
    pay(m_shop, 2000, "cash");
    pay(m_shop, 3000, "wave");
    pay(m_shop, 4000, "card");
    const SessionSummary summary = summary_of(session.id);
    ASSERT_EQ(summary.by_method.size(), 3u);
    // Order follows first use: wave, then cash, then card. Wave gathers two payments, 1000 + 3000
    // = 4000.
    EXPECT_EQ(summary.by_method[0].method, "wave");
    EXPECT_EQ(summary.by_method[0].count, 2);
    EXPECT_EQ(summary.by_method[0].total, 4000);
    EXPECT_EQ(summary.by_method[1].method, "cash");
    EXPECT_EQ(summary.by_method[2].method, "card");
    EXPECT_EQ(summary.payments_cash, 2000);
    EXPECT_EQ(summary.theoretical, 2000) << "only cash is in the drawer";
}

// ---- Opening.

TEST_F(CashServiceTest, OpeningWithAFloatWritesItsMovementInTheSameSession)
{
    // The notes are trimmed, and the reference is CASH- followed by four capitals or digits,
    // repeated in the confirmation message.
    const auto opened = cash_service::open_session(m_session, m_cashier, m_shop, 25000, "  ouverture matin ");
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_TRUE(std::regex_match(opened.object->reference, std::regex("CASH-[A-Z0-9]{4}")));
    EXPECT_EQ(opened.message, "Session " + opened.object->reference + " ouverte");
    EXPECT_EQ(opened.object->notes_open, "ouverture matin");
    // The float is written as one opening_float movement, labelled by the service and in the
    // opener's name. get_session joins the opener and shop records.
    const cash_service::SessionDetails details = *cash_service::get_session(m_session, opened.object->id);
    ASSERT_EQ(details.movements.size(), 1u);
    EXPECT_EQ(details.movements[0].kind, "opening_float");
    EXPECT_EQ(details.movements[0].amount, 25000);
    EXPECT_EQ(details.movements[0].label, "Fond de caisse à l'ouverture");
    EXPECT_EQ(details.movements[0].user_id, m_cashier);
    EXPECT_EQ(details.opened_by->id, m_cashier);
    EXPECT_EQ(details.boutique->id, m_shop);
    // 25000, not 50000: the float appears both as the opening amount and as a movement, but counts
    // once.
    EXPECT_EQ(summary_of(opened.object->id).theoretical, 25000) << "the float counts once";
}

TEST_F(CashServiceTest, OpeningWithoutFloatWritesNoMovement)
{
    const CashSession session = support::open_cash_session(m_cashier, m_shop, 0);
    // With a zero float no movement is written, and notes that are not given leave notes_open
    // empty.
    EXPECT_EQ(summary_of(session.id).n_movements, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
    EXPECT_FALSE(session.notes_open);
}

TEST_F(CashServiceTest, SecondOpeningForTheShopNamesTheOpenSession)
{
    const CashSession first = support::open_cash_session(m_cashier, m_shop, 1000);
    // The refusal returns the open session as its object and names its reference and opening time
    // as core::format_moment formats it. Afterwards the single session and the first float's
    // movement are all that exist.
    const auto second = cash_service::open_session(m_session, m_cashier, m_shop, 5000);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.message,
        "Une session est déjà ouverte (#" + first.reference + ", depuis " + core::format_moment(first.opened_at) + ")");
    ASSERT_TRUE(second.object);
    EXPECT_EQ(second.object->id, first.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);
    // Sessions are per shop, so another shop still opens.
    EXPECT_TRUE(cash_service::open_session(m_session, other_cashier(), m_other_shop).ok) << "another shop opens";
}

TEST_F(CashServiceTest, AUserWithoutShopWaitsForEveryShopsSessionToClose)
{
    const CashSession first = support::open_cash_session(m_cashier, m_shop);
    const CashSession latest = support::open_cash_session(other_cashier(), m_other_shop);
    // A user with no shop cannot open while any shop has an open session, and the refusal names
    // the session opened last.
    const auto refused = cash_service::open_session(m_session, m_cashier, std::nullopt);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.object->id, latest.id) << "the session opened last is named";
    // With no shop, get_open_session returns the latest open session of any shop; with a shop, it
    // returns only that shop's session.
    EXPECT_EQ(cash_service::get_open_session(m_session, std::nullopt)->id, latest.id);
    EXPECT_EQ(cash_service::get_open_session(m_session, m_shop)->id, first.id);

    ASSERT_TRUE(cash_service::close_session(m_session, first.id, m_cashier, 0).ok);
    ASSERT_TRUE(cash_service::close_session(m_session, latest.id, m_cashier, 0).ok);
    // Once every session is closed, a session of no shop opens.
    const auto opened = cash_service::open_session(m_session, m_cashier, std::nullopt);
    ASSERT_TRUE(opened.ok) << opened.message;
    EXPECT_FALSE(opened.object->boutique_id);
    EXPECT_FALSE(cash_service::get_open_session(m_session, m_shop)) << "a shop never takes a session of no shop";
}

TEST_F(CashServiceTest, FloatBelowZeroOrNotANumberIsRefused)
{
    // -1, NaN and infinity each give the same message, and no session row is left.
    for (const double opening : {-1.0, NaN, INF}) {
        SCOPED_TRACE(opening);
        const auto refused = cash_service::open_session(m_session, m_cashier, m_shop, opening);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, "Le fond de caisse ne peut être négatif");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions"), 0);
}

TEST_F(CashServiceTest, SimultaneousOpeningsForOneShopLetOneThrough)
{
    constexpr int ATTEMPTS = 4;
    std::latch start(ATTEMPTS);
    // int rather than bool: std::vector<bool> packs its elements into shared bits, so writes from
    // different threads to different elements would race.
    std::vector<int> opened(ATTEMPTS, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < ATTEMPTS; ++i)
        threads.emplace_back([&, i] {
            // Each thread needs its own session; creating it before the latch keeps connection
            // set-up out of the race.
            db::Session session;
            // The latch releases all four threads at once, so their open_session calls overlap.
            start.arrive_and_wait();
            opened[static_cast<std::size_t>(i)] = cash_service::open_session(session, m_cashier, m_shop, 100).ok;
        });
    for (std::thread& thread : threads)
        thread.join();
    // Exactly one attempt succeeds, leaving one session and the movement for its float of 100.
    EXPECT_EQ(std::count(opened.begin(), opened.end(), 1), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);
}

TEST_F(CashServiceTest, TheDatabaseRefusesASecondOpenSessionOfAShop)
{
    // One open session of no shop and one of m_shop, so both duplicates below collide with an
    // existing open session.
    support::open_cash_session(m_cashier, std::nullopt);
    support::open_cash_session(m_cashier, m_shop);
    const auto insert = [&](const std::string& reference, const std::string& shop, const std::string& status) {
        // Raw inserts skip the service's own check, so only the schema can refuse them.
        m_session.execute("INSERT INTO cash_sessions (reference, boutique_id, opened_by_id, status, opening_amount, "
                          "opened_at) VALUES ('" + reference + "', " + shop + ", " + std::to_string(m_cashier) +
                          ", '" + status + "', 0, '2026-01-05 08:00:00.000000')");
    };
    // A second open session of m_shop and a second open session of no shop both throw. A closed
    // session for m_shop and an open one for the other shop are accepted.
    EXPECT_THROW(insert("CASH-DUP1", std::to_string(m_shop), "open"), SQLite::Exception);
    EXPECT_THROW(insert("CASH-DUP2", "NULL", "open"), SQLite::Exception);
    EXPECT_NO_THROW(insert("CASH-OLD1", std::to_string(m_shop), "closed"));
    EXPECT_NO_THROW(insert("CASH-NEW1", std::to_string(m_other_shop), "open"));
}

TEST_F(CashServiceTest, AnInterruptedOpeningLeavesNoSession)
{
    // The trigger aborts every insert into cash_movements, so an opening with a float cannot write
    // its movement.
    m_session.execute("CREATE TRIGGER fail_movement BEFORE INSERT ON cash_movements "
                      "BEGIN SELECT RAISE(ABORT, 'disque simulé plein'); END");
    const auto refused = cash_service::open_session(m_session, m_cashier, m_shop, 5000);
    EXPECT_FALSE(refused.ok);
    // The service puts "Erreur à l'ouverture : " in front of the SQLite error text.
    EXPECT_EQ(refused.message, "Erreur à l'ouverture : disque simulé plein");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions"), 0) << "the session and its float go together";
}

// ---- Movements.

TEST_F(CashServiceTest, MovementIsStoredTrimmed)
{
    // No float, so cash_movements starts empty.
    const CashSession session = support::open_cash_session(m_cashier, m_shop);
    // The label is trimmed and a note of blanks is stored as absent; a cash_out has a negative
    // signed amount.
    const auto recorded =
        cash_service::add_movement(m_session, session.id, m_cashier, "cash_out", 2000, "  Dépôt banque ", "  ");
    ASSERT_TRUE(recorded.ok) << recorded.message;
    EXPECT_EQ(recorded.message, "Mouvement enregistré");
    EXPECT_EQ(recorded.object->label, "Dépôt banque");
    EXPECT_FALSE(recorded.object->note);
    EXPECT_EQ(recorded.object->signed_amount(), -2000);
    EXPECT_EQ(summary_of(session.id).cash_out, 2000);
}

TEST_F(CashServiceTest, RefusedMovementsChangeNothing)
{
    const CashSession open = support::open_cash_session(m_cashier, m_shop);
    // A session of another shop, closed with a count of 0, for the closed-session case.
    const CashSession closed = support::open_cash_session(other_cashier(), m_other_shop);
    ASSERT_TRUE(cash_service::close_session(m_session, closed.id, other_cashier(), 0).ok);
    // Each case breaks one rule, on the session, the kind, the amount or the label. opening_float
    // is refused as a manual kind, and 161 characters exceed the 160-character label limit.
    const struct {
        const char* name;
        std::int64_t session_id;
        std::string kind;
        double amount;
        std::string label;
        std::string message;
    } cases[] = {
        {"unknown session", 999999, "cash_in", 10, "Apport", "Session introuvable"},
        {"closed session", closed.id, "cash_in", 10, "Apport", "La session est fermée"},
        {"float by hand", open.id, "opening_float", 10, "Fond", "Type de mouvement invalide : opening_float"},
        {"unknown kind", open.id, "apport", 10, "Apport", "Type de mouvement invalide : apport"},
        {"amount 0", open.id, "expense", 0, "Carburant", "Le montant doit être strictement positif"},
        {"amount below 0", open.id, "expense", -5, "Carburant", "Le montant doit être strictement positif"},
        {"amount not a number", open.id, "expense", NaN, "Carburant", "Le montant doit être strictement positif"},
        {"amount infinite", open.id, "cash_in", INF, "Apport", "Le montant doit être strictement positif"},
        {"label of spaces", open.id, "expense", 10, "   ", "Le libellé est obligatoire"},
        {"label too long", open.id, "expense", 10, std::string(161, 'x'), "Le libellé ne peut dépasser 160 caractères"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = cash_service::add_movement(m_session, c.session_id, m_cashier, c.kind, c.amount, c.label);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
    }
    // The open session had no float, so a count of zero shows that every refusal wrote nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
}

// ---- Closing.

TEST_F(CashServiceTest, RefusedClosingsChangeNothing)
{
    // Float of 1000, so the count of 900 below gives a variance of 900 − 1000 = −100.
    const CashSession session = support::open_cash_session(m_cashier, m_shop, 1000);
    for (const double counted : {-1.0, NaN, INF}) {
        SCOPED_TRACE(counted);
        const auto refused = cash_service::close_session(m_session, session.id, m_cashier, counted);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, "Le montant compté ne peut être négatif");
    }
    EXPECT_EQ(cash_service::close_session(m_session, 999999, m_cashier, 0).message, "Session introuvable");
    // The session stays open through all the refusals above.
    EXPECT_TRUE(cash_service::find_session(m_session, session.id)->is_open());

    ASSERT_TRUE(cash_service::close_session(m_session, session.id, m_cashier, 900).ok);
    // A second close is refused and leaves the first count, variance and closer as stored.
    const auto again = cash_service::close_session(m_session, session.id, other_cashier(), 5000);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "Session déjà fermée");
    const CashSession stored = *cash_service::find_session(m_session, session.id);
    EXPECT_EQ(stored.counted_amount, 900);
    EXPECT_EQ(stored.variance, -100);
    EXPECT_EQ(stored.closed_by_id, m_cashier);
}

TEST_F(CashServiceTest, AClosedSessionTakesNoMorePayments)
{
    const CashSession session = support::open_cash_session(m_cashier, m_shop);
    // Paid in cash with no float, so the session's theoretical amount is 5000.
    pay(m_shop, 5000, "cash");
    ASSERT_TRUE(cash_service::close_session(m_session, session.id, m_cashier, 5000).ok);
    const records::Invoice invoice =
        support::raise_invoice({.client_id = m_client, .boutique_id = m_shop, .estimated_cost = 3000});
    // With the shop's session closed, add_payment is refused with NO_OPEN_SESSION, and the closed
    // session keeps its one payment and its 5000.
    const auto refused = invoice_service::add_payment(m_session, invoice.id, {.amount = 3000}, m_cashier);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, cash_service::NO_OPEN_SESSION);
    EXPECT_EQ(summary_of(session.id).n_payments, 1);
    EXPECT_EQ(cash_service::find_session(m_session, session.id)->theoretical_amount, 5000);
}

// ---- Attaching payments and listing sessions.

TEST_F(CashServiceTest, PaymentsAttachToTheOpenSessionOfTheirShop)
{
    // An unsaved payment: attaching only sets cash_session_id on it, as the zero row count below
    // shows.
    records::Payment payment{.invoice_id = 1, .amount = 10};
    EXPECT_EQ(cash_service::attach_payment_to_open_session(m_session, payment, m_shop).message,
        "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements.");
    EXPECT_FALSE(payment.cash_session_id);

    const CashSession other = support::open_cash_session(other_cashier(), m_other_shop);
    // A session of another shop does not take a payment of m_shop.
    EXPECT_FALSE(cash_service::attach_payment_to_open_session(m_session, payment, m_shop).ok)
        << "another shop's session does not take it";
    const CashSession own = support::open_cash_session(m_cashier, m_shop);
    const auto attached = cash_service::attach_payment_to_open_session(m_session, payment, m_shop);
    ASSERT_TRUE(attached.ok);
    EXPECT_EQ(payment.cash_session_id, own.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0) << "attaching writes nothing";

    records::Payment shopless{.invoice_id = 1, .amount = 10};
    // With no shop, the payment goes to the open session opened last of any shop, and own was
    // opened after other.
    ASSERT_TRUE(cash_service::attach_payment_to_open_session(m_session, shopless, std::nullopt).ok);
    EXPECT_EQ(shopless.cash_session_id, own.id) << "no shop: the session opened last, of any shop";
    EXPECT_NE(other.id, own.id);
}

TEST_F(CashServiceTest, SessionsAreListedNewestFirstWithinTheirFilter)
{
    // This session is closed and its opened_at set years back, so only a wide days window lists
    // it.
    const CashSession old = support::open_cash_session(m_cashier, m_shop);
    ASSERT_TRUE(cash_service::close_session(m_session, old.id, m_cashier, 0).ok);
    m_session.execute("UPDATE cash_sessions SET opened_at = '2020-01-01 08:00:00.000000' WHERE id = " +
                      std::to_string(old.id));
    const CashSession closed = support::open_cash_session(m_cashier, m_shop);
    ASSERT_TRUE(cash_service::close_session(m_session, closed.id, m_cashier, 0).ok);
    const CashSession open = support::open_cash_session(m_cashier, m_shop);
    const CashSession other = support::open_cash_session(other_cashier(), m_other_shop);

    const auto ids = [&](const cash_service::SessionFilter& filter) {
        std::vector<std::int64_t> found;
        for (const CashSession& session : cash_service::list_sessions(m_session, filter))
            found.push_back(session.id);
        return found;
    };
    // Newest opening first: other, open, closed. The default filter leaves out old, while days
    // 5000 reaches back to it. The shop and status filters narrow the list, and limit cuts it.
    EXPECT_EQ(ids({}), (std::vector<std::int64_t>{other.id, open.id, closed.id}));
    EXPECT_EQ(ids({.boutique_id = m_shop}), (std::vector<std::int64_t>{open.id, closed.id}));
    EXPECT_EQ(ids({.status = "closed"}), (std::vector<std::int64_t>{closed.id}));
    EXPECT_EQ(ids({.days = 5000}), (std::vector<std::int64_t>{other.id, open.id, closed.id, old.id}));
    EXPECT_EQ(ids({.limit = 1}), (std::vector<std::int64_t>{other.id}));
}

} // namespace
