/*
 * Exercises the sale service against a fresh test database: ringing up carts, taking payments,
 * cancelling, finding a sale by reference, listing and summing, and racing sellers for the last
 * unit. Every test builds on the SaleServiceTest fixture, and its helpers ring_up, sale_of, pay
 * and stored wrap the service calls with the fixture's session and cashier. Each test checks the
 * returned Outcome's flag and exact message, then reads the tables directly through count,
 * stock_of or the audit log to prove what was or was not written.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <latch>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/session.h"
#include "services/audit.h"
#include "services/cash_service.h"
#include "services/component_service.h"
#include "services/sale_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"

using records::Sale;
using sale_service::SaleCreate;
using sale_service::SaleLineCreate;

namespace {

// Non-finite values are fed as prices, discounts and payment amounts, which the service must
// refuse like negatives.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

/// A fresh database with two shops, a cashier of the first, a client, a case in stock, and the first shop's drawer
/// open.
class SaleServiceTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, which matches the dependencies here: m_cashier
    // needs m_shop, and m_drawer needs both. Reordering the member declarations below would pass
    // uninitialised ids.
    SaleServiceTest()
        : m_shop(support::add_boutique("Plateau").id), m_other_shop(support::add_boutique("Bouaké").id),
          m_cashier(support::create_user("caisse", "caissier", "motdepasse1", m_shop).id),
          m_client(support::create_client("Koné", "0707070707").id),
          m_case(support::add_component({.reference = "COQ-1", .name = "Coque", .quantity = 4, .unit_price = 2500})),
          m_drawer(support::open_cash_session(m_cashier, m_shop))
    {
    }

    // Runs a scalar SQL query on the fixture session, so tests can check rows without going
    // through the service.
    std::int64_t count(const std::string& sql) { return support::query_int(m_session, sql); }
    std::int64_t stock_of(std::int64_t component_id)
    {
        // Dereferences the lookup result unchecked, so the component must still exist when this is
        // called.
        return component_service::get_component(m_session, component_id)->quantity;
    }

    // The shop is explicit so a test can ring up in another shop; the seller is always the
    // fixture's cashier.
    core::Outcome<Sale> ring_up(SaleCreate cart, std::optional<std::int64_t> shop)
    {
        return sale_service::create_sale(m_session, std::move(cart), m_cashier, shop);
    }
    core::Outcome<Sale> ring_up(SaleCreate cart) { return ring_up(std::move(cart), m_shop); }

    /// A sale of free lines only, for the given total.
    Sale sale_of(double total, double discount = 0.0)
    {
        // One free line with no component, so no stock moves and the subtotal equals the given
        // total. For example, sale_of(6000, 500) gives a total of 5500.
        const auto sold = ring_up({.discount = discount, .lines = {{.label = "Crédit Orange", .unit_price = total}}});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; a refusal
        // still fails the test here.
        EXPECT_TRUE(sold.ok) << sold.message;
        return *sold.object;
    }

    // The method defaults to "cash"; the service trims and lowercases whatever is passed, as the
    // payment test shows.
    core::Outcome<records::Payment> pay(std::int64_t sale_id, double amount, const std::string& method = "cash")
    {
        return sale_service::add_payment(m_session, sale_id, {.amount = amount, .method = method}, m_cashier);
    }

    // Rereads the sale from the database, so it reflects payments and cancellation made after
    // creation, unlike the Sale copy returned at ring-up.
    Sale stored(std::int64_t sale_id) { return sale_service::get_sale(m_session, sale_id)->sale; }

    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_cashier;
    std::int64_t m_client;
    std::int64_t m_case;
    // The session opened in m_shop at construction; sales rung up in m_shop are tied to it.
    records::CashSession m_drawer;
};

// ---- Ringing up.

TEST_F(SaleServiceTest, RingsUpStockAndFreeLinesWithTheirDiscount)
{
    // The padded notes and label check trimming. Two cases at 2500 plus a 1000 line give 6000, and
    // the 500 discount brings it to 5500.
    const auto sold = ring_up({.client_id = m_client, .discount = 500, .notes = "  cadeau  ",
        .lines = {{.component_id = m_case, .label = "  Coque  ", .unit_price = 2500, .quantity = 2},
            {.label = "Pose film", .unit_price = 1000}}});
    ASSERT_TRUE(sold.ok) << sold.message;
    const Sale& sale = *sold.object;
    // References are "TKT-" followed by four uppercase letters or digits.
    EXPECT_TRUE(std::regex_match(sale.reference, std::regex("TKT-[A-Z0-9]{4}"))) << sale.reference;
    EXPECT_EQ(sold.message, "Vente " + sale.reference + " créée");

    const sale_service::SaleDetails details = *sale_service::get_sale(m_session, sale.id);
    EXPECT_EQ(details.sale.subtotal, 6000);
    EXPECT_EQ(details.sale.total_amount, 5500);
    EXPECT_EQ(details.sale.status, "open");
    EXPECT_EQ(details.sale.notes, "cadeau");
    EXPECT_EQ(details.sale.cash_session_id, m_drawer.id);
    EXPECT_EQ(details.sale.boutique_id, m_shop);
    EXPECT_EQ(details.sale.user_id, m_cashier);
    ASSERT_EQ(details.lines.size(), 2u);
    EXPECT_EQ(details.lines[0].line.label, "Coque");
    EXPECT_EQ(details.lines[0].line.line_total, 5000);
    ASSERT_TRUE(details.lines[0].component);
    EXPECT_EQ(details.lines[0].component->reference, "COQ-1");
    EXPECT_FALSE(details.lines[1].line.component_id);
    EXPECT_EQ(details.client->id, m_client);
    EXPECT_EQ(details.seller->id, m_cashier);
    EXPECT_EQ(details.boutique->id, m_shop);
    EXPECT_EQ(details.cash_session->id, m_drawer.id);

    // The case's stock goes from 4 to 2.
    EXPECT_EQ(stock_of(m_case), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements"), 1) << "the free line touches no stock";
    // Only the component line writes a movement: delta -2, reason 'sale', a note carrying the
    // reference, and no repair.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE delta = -2 AND reason = 'sale' AND note = 'Vente " +
                    sale.reference + "' AND repair_id IS NULL AND user_id = " + std::to_string(m_cashier)),
        1);
    const auto entries = audit::list_logs(m_session, {.action_prefix = "sale.created"});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity_id, sale.id);
    // The audit details show the total as a float and n_lines counting both lines, the free one
    // included.
    EXPECT_EQ(entries[0].details, "{\"reference\": \"" + sale.reference + "\", \"total\": 5500.0, \"n_lines\": 2, "
                                  "\"client_id\": " + std::to_string(m_client) + "}");
}

TEST_F(SaleServiceTest, RefusedCartsWriteNothing)
{
    // An inactive component, so its line must be refused even though nine are in stock.
    const std::int64_t retired = support::add_component(
        {.reference = "CHG-1", .name = "Chargeur", .quantity = 9, .unit_price = 3000, .actif = false});
    const SaleLineCreate one_case{.component_id = m_case, .label = "Coque", .unit_price = 2500};
    // Each case gives a cart, the shop to ring it in and the exact refusal. The first case asks 2
    // and then 3 of m_case on separate lines and is refused as 5 against 4, so stock is checked on
    // the summed quantity per component. Limits read from the messages: quantity 1 to 9999, label
    // 180 characters, notes 2000, at most 200 lines. Line numbers in messages start at 1.
    const struct {
        const char* name;
        SaleCreate cart;
        std::optional<std::int64_t> shop;
        std::string message;
    } cases[] = {
        {"two lines of one item added up",
            {.lines = {{.component_id = m_case, .label = "Coque", .unit_price = 2500, .quantity = 2},
                {.label = "Film", .unit_price = 500},
                {.component_id = m_case, .label = "Coque", .unit_price = 2500, .quantity = 3}}},
            m_shop, "Stock insuffisant pour 'Coque' (demandé 5, disponible 4)"},
        {"no open session in that shop", {.lines = {one_case}}, m_other_shop,
            "Aucune session de caisse ouverte. Ouvrez une session avant d'encaisser une vente."},
        {"empty cart", {}, m_shop, "Le panier est vide"},
        {"missing item", {.lines = {one_case, {.component_id = 999999, .label = "X", .unit_price = 1}}}, m_shop,
            "Composant #999999 introuvable"},
        {"inactive item", {.lines = {{.component_id = retired, .label = "Chargeur", .unit_price = 3000}}}, m_shop,
            "Composant inactif : Chargeur"},
        {"unknown client", {.client_id = 424242, .lines = {one_case}}, m_shop, "Client #424242 introuvable"},
        {"blank label", {.lines = {one_case, {.label = "   ", .unit_price = 1}}}, m_shop,
            "Ligne 2 : Le libellé ne peut être vide"},
        {"price not a number", {.lines = {{.label = "Crédit", .unit_price = NaN}}}, m_shop,
            "Ligne 1 : Prix unitaire : nombre positif ou nul attendu"},
        {"infinite price", {.lines = {{.label = "Crédit", .unit_price = INF}}}, m_shop,
            "Ligne 1 : Prix unitaire : nombre positif ou nul attendu"},
        {"negative price", {.lines = {{.label = "Crédit", .unit_price = -1}}}, m_shop,
            "Ligne 1 : Prix unitaire : nombre positif ou nul attendu"},
        {"no unit", {.lines = {{.label = "Crédit", .unit_price = 1, .quantity = 0}}}, m_shop,
            "Ligne 1 : Quantité : entre 1 et 9999"},
        {"too many units", {.lines = {{.label = "Crédit", .unit_price = 1, .quantity = 10000}}}, m_shop,
            "Ligne 1 : Quantité : entre 1 et 9999"},
        {"infinite discount", {.discount = INF, .lines = {one_case}}, m_shop, "Remise : nombre positif ou nul attendu"},
        {"discount not a number", {.discount = NaN, .lines = {one_case}}, m_shop,
            "Remise : nombre positif ou nul attendu"},
        {"negative discount", {.discount = -5, .lines = {one_case}}, m_shop, "Remise : nombre positif ou nul attendu"},
        {"notes too long", {.notes = std::string(2001, 'n'), .lines = {one_case}}, m_shop,
            "Notes : 2000 caractères maximum"},
        {"label too long", {.lines = {{.label = std::string(181, 'l'), .unit_price = 1}}}, m_shop,
            "Ligne 1 : Libellé : 180 caractères maximum"},
        {"too many lines", {.lines = std::vector<SaleLineCreate>(201, {.label = "Crédit", .unit_price = 1})}, m_shop,
            "Panier : 200 lignes maximum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ring_up takes the cart by value, so each case's cart is copied and stays unchanged.
        const auto refused = ring_up(c.cart, c.shop);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, c.message);
        // All checks expect nothing written, so a write leaked by any case also fails every later
        // case.
        EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sale_lines"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements"), 0);
        EXPECT_EQ(stock_of(m_case), 4);
    }
}

// A user created without a shop sells through whichever till was opened last.
TEST_F(SaleServiceTest, ASellerOfNoShopSellsAtTheTillOpenedLast)
{
    const std::int64_t owner = support::create_user("patron", "admin").id;
    // Opened after m_drawer, so this is the most recent session, and it is in the other shop.
    const records::CashSession later = support::open_cash_session(owner, m_other_shop);
    const auto sold = sale_service::create_sale(m_session, {.lines = {{.label = "Crédit", .unit_price = 1000}}}, owner,
        std::nullopt);
    ASSERT_TRUE(sold.ok) << sold.message;
    EXPECT_EQ(sold.object->cash_session_id, later.id);
    EXPECT_EQ(sold.object->boutique_id, m_other_shop) << "the sale is the till's shop's, like its payments";
    ASSERT_TRUE(pay(sold.object->id, 1000).ok);
    // The single payment's cash_session_id is read as the scalar result.
    EXPECT_EQ(count("SELECT cash_session_id FROM payments"), later.id);
}

// ---- Payments.

TEST_F(SaleServiceTest, PaymentsFollowTheHalfHundredthRuleAndTheOverpaymentBoundary)
{
    // Each case pays toward a 5500 total. 5495 leaves the sale partial; 5499.996 counts as full
    // payment; overpaying is accepted up to 5527.4 and refused from 5527.5.
    const struct {
        double amount;
        bool accepted;
        const char* status;
    } cases[] = {{5495, true, "partial"}, {5499.996, true, "paid"}, {5500, true, "paid"}, {5527.4, true, "paid"},
        {5527.5, false, "open"}, {5600, false, "open"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // A fresh sale per case keeps payments from adding up across cases; a refused payment
        // leaves the status "open".
        const Sale sale = sale_of(6000, 500);
        const auto paid = pay(sale.id, c.amount);
        EXPECT_EQ(paid.ok, c.accepted) << paid.message;
        // The refusal reports the remainder without decimals.
        EXPECT_EQ(paid.message, c.accepted ? "Paiement enregistré" : "Trop perçu : reste à payer = 5500");
        EXPECT_EQ(stored(sale.id).status, c.status);
    }
}

TEST_F(SaleServiceTest, RefusesAmountsThatAreNotAboveZero)
{
    const Sale sale = sale_of(1000);
    // Zero, negatives and non-finite amounts all get the same message, and none is stored.
    for (const double amount : {0.0, -10.0, NaN, INF, -INF}) {
        SCOPED_TRACE(amount);
        const auto refused = pay(sale.id, amount);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, "Le montant doit être strictement positif");
    }
    // An unknown sale id is refused before any other check.
    EXPECT_EQ(pay(999999, 10).message, "Vente introuvable");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_EQ(stored(sale.id).paid_amount, 0);
}

TEST_F(SaleServiceTest, DiscountAboveTheSubtotalLeavesNothingToPay)
{
    // A 500 discount on a 300 subtotal gives a total of 0, not -200, so any positive payment is an
    // overpayment.
    const Sale sale = sale_of(300, 500);
    EXPECT_EQ(sale.subtotal, 300);
    EXPECT_EQ(sale.total_amount, 0);
    EXPECT_EQ(sale.status, "open");
    const auto refused = pay(sale.id, 1);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "Trop perçu : reste à payer = 0");
}

TEST_F(SaleServiceTest, PaymentLandsInTheOpenSessionOfTheSaleShopOrIsRefused)
{
    const Sale sale = sale_of(10000);
    // The method is trimmed and lowercased before it is stored.
    const auto first = pay(sale.id, 4000, "  Orange_Money ");
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.object->cash_session_id, m_drawer.id);
    EXPECT_EQ(first.object->method, "orange_money");
    EXPECT_EQ(first.object->sale_id, sale.id);
    EXPECT_FALSE(first.object->invoice_id);

    // Closes the drawer with 0 counted, then opens a till in the other shop only.
    ASSERT_TRUE(cash_service::close_session(m_session, m_drawer.id, m_cashier, 0).ok);
    support::open_cash_session(m_cashier, m_other_shop);
    // A payment needs an open session in the sale's own shop; a till open in another shop is not
    // used.
    const auto refused = pay(sale.id, 1000);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, cash_service::NO_OPEN_SESSION) << "another shop's till does not take it";
    EXPECT_EQ(stored(sale.id).paid_amount, 4000);

    const records::CashSession next = support::open_cash_session(m_cashier, m_shop);
    // An empty method falls back to "cash".
    const auto later = pay(sale.id, 6000, "");
    ASSERT_TRUE(later.ok) << later.message;
    EXPECT_EQ(later.object->cash_session_id, next.id) << "a later payment lands in the session open then";
    EXPECT_EQ(later.object->method, "cash");
    EXPECT_EQ(stored(sale.id).status, "paid");
    // The sale stays tied to the session it was rung up in, even though its payment went to the
    // new one.
    EXPECT_EQ(stored(sale.id).cash_session_id, m_drawer.id) << "the sale keeps the session it was rung up in";
    // The 6000 cash payment is counted in the summary of the session that received it.
    EXPECT_EQ(cash_service::session_summary(m_session, next).payments_cash, 6000);
    const auto entries = audit::list_logs(m_session, {.action_prefix = "sale.paid"});
    ASSERT_EQ(entries.size(), 2u);
    // entries[0] holds the later payment, so this expects list_logs to return the newest entries
    // first.
    EXPECT_EQ(entries[0].details, "{\"amount\": 6000.0, \"method\": \"cash\", \"status_after\": \"paid\"}");
}

// ---- Cancelling.

TEST_F(SaleServiceTest, CancellingGivesTheStockBackOnceAndOnlyWhileNothingIsPaid)
{
    // Five cables are in stock. The sale takes 3 cases, leaving 1, and 1 cable.
    const std::int64_t cable = support::add_component({.reference = "CAB-1", .name = "Câble", .quantity = 5});
    const auto sold = ring_up({.lines = {{.component_id = m_case, .label = "Coque", .unit_price = 2500, .quantity = 3},
        {.component_id = cable, .label = "Câble", .unit_price = 1500}, {.label = "Pose", .unit_price = 500}}});
    ASSERT_TRUE(sold.ok) << sold.message;
    const std::string reference = sold.object->reference;
    {
        // Deletes the cable row directly, behind the service, to show cancellation skips lines
        // whose component is gone.
        db::Transaction tx(m_session);  // an item deleted since the sale: its line is skipped
        m_session.execute("DELETE FROM components WHERE id = " + std::to_string(cable));
        tx.commit();
    }
    // The reason is passed padded and stored trimmed, as the audit details show.
    const auto cancelled = sale_service::cancel_sale(m_session, sold.object->id, m_cashier, std::string("  erreur  "));
    ASSERT_TRUE(cancelled.ok) << cancelled.message;
    EXPECT_EQ(cancelled.message, "Vente " + reference + " annulée, stock restitué");
    EXPECT_EQ(stock_of(m_case), 4);
    // Cancelling writes a restock movement of +3 with reason 'adjust', and the case goes back to
    // 4.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE delta = 3 AND reason = 'adjust' AND note = "
                    "'Annulation vente " + reference + "'"),
        1);
    EXPECT_EQ(stored(sold.object->id).status, "cancelled");
    const auto entries = audit::list_logs(m_session, {.action_prefix = "sale.cancelled"});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].details, "{\"reference\": \"" + reference + "\", \"reason\": \"erreur\"}");

    // A second cancel is refused, and payments on a cancelled sale are refused too.
    EXPECT_EQ(sale_service::cancel_sale(m_session, sold.object->id, m_cashier).message, "Vente déjà annulée");
    EXPECT_EQ(pay(sold.object->id, 100).message, "Vente annulée");
    EXPECT_EQ(stock_of(m_case), 4) << "nothing is given back twice";

    const Sale paid = sale_of(1000);
    // Any recorded payment blocks cancellation, and the sale stays partial.
    ASSERT_TRUE(pay(paid.id, 100).ok);
    EXPECT_EQ(sale_service::cancel_sale(m_session, paid.id, m_cashier).message,
        "Impossible : des paiements ont été enregistrés. Procédez d'abord à un remboursement.");
    EXPECT_EQ(stored(paid.id).status, "partial");
    EXPECT_EQ(sale_service::cancel_sale(m_session, 999999, m_cashier).message, "Vente introuvable");
}

// ---- Reading.

TEST_F(SaleServiceTest, FindsASaleFromWhatTheScannerOrTheCashierTypes)
{
    const Sale sale = sale_of(1000);
    // A lowercased copy of the reference checks that lookup ignores case.
    const std::string lower = [&] {
        std::string text = sale.reference;
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }();
    // Found: the exact reference, a padded lowercase copy, a scanned URL ending in the reference,
    // and the reference inside free text. Not found: an unknown reference, empty or blank text,
    // and slashes only.
    const struct {
        std::string text;
        bool found;
    } cases[] = {{sale.reference, true}, {"  " + lower + "  ", true},
        {"http://192.168.1.10:8765/sales/" + lower, true}, {"Ticket " + sale.reference + " merci", true},
        {"TKT-ZZZZ9", false}, {"", false}, {"   ", false}, {"/////", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = sale_service::get_sale_by_reference(m_session, c.text);
        ASSERT_EQ(found.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(found->sale.id, sale.id);
        }
    }
}

TEST_F(SaleServiceTest, ListsAndSumsTheSalesOfEachShop)
{
    // m_shop gets a cancelled sale of 700 and a kept sale of 1200; the other shop gets a 5000 sale
    // through its own cashier and till.
    const Sale cancelled = sale_of(700);
    ASSERT_TRUE(sale_service::cancel_sale(m_session, cancelled.id, m_cashier).ok);
    const Sale kept = sale_of(1200);
    const std::int64_t other_cashier = support::create_user("caisse2", "caissier", "motdepasse1", m_other_shop).id;
    support::open_cash_session(other_cashier, m_other_shop);
    ASSERT_TRUE(sale_service::create_sale(m_session, {.lines = {{.label = "Crédit", .unit_price = 5000}}},
        other_cashier, m_other_shop).ok);
    {
        db::Transaction tx(m_session);  // an old sale
        // Backdates the kept sale so it falls outside today and outside the default listing
        // window.
        m_session.execute("UPDATE sales SET created_at = '2020-01-01 10:00:00.000000' WHERE id = " +
                       std::to_string(kept.id));
        tx.commit();
    }
    // In m_shop the cancelled sale is excluded and the kept one is too old, so the count is 0.
    // With no shop, only the other shop's 5000 counts.
    const sale_service::TodaySummary shop_today = sale_service::today_summary(m_session, m_shop);
    EXPECT_EQ(shop_today.count, 0) << "cancelled and older sales do not count";
    const sale_service::TodaySummary every_shop = sale_service::today_summary(m_session, std::nullopt);
    EXPECT_EQ(every_shop.count, 1);
    EXPECT_EQ(every_shop.total, 5000);

    // The default filter lists 2, the cancelled sale and the other shop's, so cancelled sales are
    // listed but the backdated one is outside the window. A wide days value brings the total to 3,
    // and limit 2 with offset 2 leaves 1.
    const struct {
        const char* name;
        sale_service::SaleFilter filter;
        std::size_t count;
    } cases[] = {{"every shop", {}, 2}, {"this shop", {.visible_to_shop = m_shop}, 1},
        {"other shop", {.visible_to_shop = m_other_shop}, 1}, {"cancelled", {.status = "cancelled"}, 1},
        {"this session", {.cash_session_id = m_drawer.id}, 1}, {"older ones", {.days = 36500}, 3},
        {"limited", {.days = 36500, .limit = 2}, 2}, {"offset", {.days = 36500, .limit = 2, .offset = 2}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sale_service::list_sales(m_session, c.filter).size(), c.count);
    }
    const auto listed = sale_service::list_sales(m_session, {.visible_to_shop = m_shop});
    // The cancelled sale is the only m_shop sale inside the default window, so it comes first.
    EXPECT_EQ(listed[0].sale.id, cancelled.id);
    EXPECT_EQ(listed[0].n_lines, 1);
    EXPECT_EQ(listed[0].first_label, "Crédit Orange");
}

// ---- Simultaneous sales.

TEST_F(SaleServiceTest, SimultaneousSalesOfTheLastUnitNeverBothPass)
{
    // One unit in stock, with four sellers racing for it.
    const std::int64_t last = support::add_component({.reference = "ECO-1", .name = "Écouteurs", .quantity = 1});
    constexpr int SELLERS = 4;
    // The latch releases only when all four threads arrive, so their create_sale calls start
    // together.
    std::latch start(SELLERS);
    std::vector<core::Outcome<Sale>> outcomes(SELLERS);
    std::vector<std::thread> threads;
    for (int i = 0; i < SELLERS; ++i)
        threads.emplace_back([&, i] {
            // Each thread opens its own session instead of sharing m_session across threads.
            db::Session session;
            start.arrive_and_wait();
            // Each thread writes only its own slot, so outcomes needs no lock.
            outcomes[static_cast<std::size_t>(i)] = sale_service::create_sale(session,
                {.lines = {{.component_id = last, .label = "Écouteurs", .unit_price = 4000}}}, m_cashier, m_shop);
        });
    for (std::thread& thread : threads)
        thread.join();
    int passed = 0;
    for (const auto& outcome : outcomes) {
        if (outcome.ok)
            ++passed;
        else
            EXPECT_EQ(outcome.message, "Stock insuffisant pour 'Écouteurs' (demandé 1, disponible 0)");
    }
    // Exactly one sale passes. Each loser reports 0 available, the stock left after the winner's
    // sale, and only one sale and one 'sale' movement exist.
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(stock_of(last), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE reason = 'sale'"), 1);
}

} // namespace
