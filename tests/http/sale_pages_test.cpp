/*
 * Runs the point-of-sale HTTP pages end to end against a test server built from the auth, sale,
 * invoice and cash route groups. The SalePages fixture seeds two shops, a client of the first
 * shop, a user with an open cash drawer in the first shop, and one barcoded component with stock
 * 4. Each test signs in with a role and shop, drives the pages through HttpClient, and checks the
 * rendered body and the database rows, read back through short-lived db::Session objects. Carts
 * travel as a JSON array in the lines_json form field, built with the line helper. The tests cover
 * permissions, cart validation, payment, cancellation, listing, ticket lookup and the screen's
 * component search.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/cash_service.h"
#include "services/sale_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_cash.h"
#include "web/routes_invoices.h"
#include "web/routes_sales.h"

using support::HttpClient;
using support::HttpResponse;

namespace {

// Application factory handed to the fixture, so each test's server registers these four route
// groups.
server::Application sale_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_sale_routes,
        web::register_invoice_routes, web::register_cash_routes});
}

/// A cart line of lines_json.
nlohmann::json line(std::optional<std::int64_t> component_id, const std::string& label, double unit_price,
    std::int64_t quantity = 1)
{
    // A null component_id marks a free line that touches no stock, such as a phone credit; the key
    // is written as JSON null rather than left out.
    return {{"component_id", component_id ? nlohmann::json(*component_id) : nlohmann::json(nullptr)},
        {"label", label}, {"unit_price", unit_price}, {"quantity", quantity}};
}

/// The counter pages over two shops, a client of the first, a case (4 in stock, barcode "6001234500011") and the
/// first shop's drawer open.
class SalePages : public admin_test::AdminServer {
protected:
    // Members are initialised in declaration order, not in the order written here. m_client and
    // the drawer need m_shop, and the drawer also needs m_opener, so moving those fields above
    // m_shop or m_opener would pass uninitialised ids.
    SalePages()
        : AdminServer(sale_application), m_shop(support::add_boutique("Plateau").id),
          m_other_shop(support::add_boutique("Bouaké").id),
          m_client(support::create_client("Koné", "0707070707", m_shop, "Awa").id),
          m_opener(support::create_user("ouverture", "caissier", "motdepasse1", m_shop).id),
          m_drawer(support::open_cash_session(m_opener, m_shop))
    {
        // m_case is assigned in the body because it has no initialiser in the list; until then it
        // holds 0.
        m_case = support::add_component({.reference = "COQ-1", .name = "Coque A14", .quantity = 4, .unit_price = 2500});
        // The barcode is written with raw SQL after the insert. The search test looks it up as an
        // exact match and as a prefix.
        execute("UPDATE components SET barcode = '6001234500011' WHERE id = " + std::to_string(m_case));
    }

    // Commits in its own transaction, so the change is visible to the server's requests before the
    // next HTTP call.
    static void execute(const std::string& sql)
    {
        db::Session session;
        db::Transaction tx(session);
        session.execute(sql);
        tx.commit();
    }

    // Returns the integer the query yields. Besides COUNT(*), tests use it to read a stock
    // quantity and the cash_session_id of the single payment row.
    static std::int64_t count(const std::string& sql)
    {
        db::Session session;
        return support::query_int(session, sql);
    }

    // Reads the sale back from the database, so assertions see what the server committed rather
    // than what a response claimed.
    static records::Sale stored(std::int64_t sale_id)
    {
        db::Session session;
        return sale_service::get_sale(session, sale_id)->sale;
    }

    /// The sale a redirect points at.
    static std::int64_t sale_id_of(const HttpResponse& answer)
    {
        // A redirect that does not lead to a sale page fails here, and the status and body are
        // printed to help diagnose it.
        const std::string location = answer.location();
        EXPECT_EQ(location.rfind("/sales/", 0), 0u) << answer.status << " " << location << " " << answer.body;
        // Skips the seven characters of "/sales/". std::stoll stops at the first non-digit, so
        // "/sales/42?error=..." still yields 42.
        return std::stoll(location.substr(7));
    }

    /// A sale of one free line rung up for that shop through the service.
    records::Sale rung_up(double total, std::optional<std::int64_t> shop)
    {
        // Creates the sale through the service, bypassing the HTTP form, with m_opener as seller.
        // Tests that ring up for the second shop open a drawer there first.
        db::Session session;
        const auto sold =
            sale_service::create_sale(session, {.lines = {{.label = "Crédit", .unit_price = total}}}, m_opener, shop);
        EXPECT_TRUE(sold.ok) << sold.message;
        return *sold.object;
    }

    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_client;
    std::int64_t m_opener;
    // The drawer opened in the first shop; payments taken there are expected to carry its id.
    records::CashSession m_drawer;
    std::int64_t m_case = 0;
};

// ---- Guards.

TEST_F(SalePages, EachRouteAsksForItsPermission)
{
    // A sale to point the per-sale routes at, created before any guard is tried.
    const records::Sale sale = rung_up(1000, m_shop);
    const std::string path = "/sales/" + std::to_string(sale.id);
    HttpClient anonymous = m_server->client();
    for (const std::string& page : {std::string("/sales"), std::string("/sales/new"), path}) {
        SCOPED_TRACE(page);
        // Pages redirect to the login with the requested path percent-encoded in next, for example
        // "/sales/new" becomes "/login?next=" plus its encoding.
        EXPECT_EQ(anonymous.get(page).location(), "/login?next=" + web::percent_encode(page));
    }
    // The JSON search endpoint answers 401 instead of redirecting to the login.
    EXPECT_EQ(anonymous.get("/api/sales/components/search?q=coq").status, 401);

    // The storekeeper may read the list but not open the sale screen, post a cart or take a
    // payment.
    HttpClient storekeeper = sign_in("magasinier", m_shop);
    EXPECT_EQ(storekeeper.get("/sales").status, 200) << "the storekeeper reads the sales";
    EXPECT_EQ(storekeeper.get("/sales/new").status, 403);
    EXPECT_EQ(storekeeper.post_form("/sales/new", {{"lines_json", "[]"}}).status, 403);
    EXPECT_EQ(storekeeper.post_form(path + "/pay", {{"amount", "1000"}}).status, 403);

    HttpClient cashier = sign_in("caissier", m_shop);
    EXPECT_EQ(cashier.post_form(path + "/cancel", {}).status, 403) << "a cashier may not cancel a sale";
    // The cancel form is absent from the sale page, not just refused on post.
    EXPECT_FALSE(has_markup(cashier.get(path).body, "/cancel\""));
    EXPECT_EQ(sign_in("technicien", m_shop).get("/sales").status, 403);
    // None of the refused posts above altered the sale.
    EXPECT_EQ(stored(sale.id).status, "open");
}

// ---- The point-of-sale screen.

TEST_F(SalePages, RingsUpAScannedItemAndAFreeLineWithImmediatePayment)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    const HttpResponse screen = cashier.get("/sales/new");
    ASSERT_EQ(screen.status, 200);
    EXPECT_TRUE(has_markup(screen.body, "name=\"lines_json\""));
    EXPECT_TRUE(has_markup(screen.body, "name=\"pay_method\" value=\"orange_money\""));
    // The fixture's drawer is open, so the screen shows no warning.
    EXPECT_FALSE(shows(screen.body, "Aucune session de caisse ouverte."));

    // Two cases at 2500 plus a 1000 free line make 6000. After the 500 discount the total is 5500,
    // which the payment covers exactly.
    const nlohmann::json cart = {line(m_case, "Coque A14", 2500, 2), line(std::nullopt, "Crédit Orange 1000", 1000)};
    const HttpResponse sold = cashier.post_form("/sales/new", {{"lines_json", cart.dump()}, {"client_id", std::to_string(m_client)},
        {"discount", "500"}, {"notes", "Client fidèle"}, {"pay_amount", "5500"}, {"pay_method", " Orange_Money "}});
    ASSERT_EQ(sold.status, 303) << sold.body;
    const std::int64_t sale_id = sale_id_of(sold);
    EXPECT_EQ(sold.location(), "/sales/" + std::to_string(sale_id));
    const records::Sale sale = stored(sale_id);
    EXPECT_EQ(sale.total_amount, 5500);
    EXPECT_EQ(sale.status, "paid");
    EXPECT_EQ(sale.client_id, m_client);
    // Stock goes from 4 to 2 for the two cases sold.
    EXPECT_EQ(count("SELECT quantity FROM components WHERE id = " + std::to_string(m_case)), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments WHERE method = 'orange_money' AND cash_session_id = " +
                    std::to_string(m_drawer.id)),
        1);

    const HttpResponse page = cashier.get(sold.location());
    EXPECT_TRUE(shows(page.body, sale.reference));
    EXPECT_TRUE(shows(page.body, "Crédit Orange 1000"));
    EXPECT_TRUE(shows(page.body, "Payée"));
    EXPECT_TRUE(shows(page.body, "Orange Money"));
    // A cashier sees the client as "Client #<id>" rather than a name.
    EXPECT_TRUE(shows(page.body, "Client #" + std::to_string(m_client))) << "a cashier sees no personal data";
    EXPECT_FALSE(has_markup(page.body, "name=\"amount\"")) << "nothing is left to pay";
}

TEST_F(SalePages, RefusedCartsComeBackOnTheScreenWithNothingCreated)
{
    // One valid case line, reused by cases that test fields other than the cart.
    const std::string one_case = nlohmann::json{line(m_case, "Coque A14", 2500)}.dump();
    // Each case names a form, and the expected message appears in the page body. A JSON string
    // price such as "nan" reaches line validation, while an out-of-range numeric literal like
    // 1e999 fails parsing and is reported as an unreadable cart.
    const struct {
        const char* name;
        web::NameValues form;
        std::string message;
    } cases[] = {
        {"not JSON", {{"lines_json", "[{\"label\": "}}, "Panier illisible"},
        {"no cart", {}, "Le panier est vide"},
        {"empty list", {{"lines_json", "[]"}}, "Le panier est vide"},
        {"not a list", {{"lines_json", "{\"label\": \"Coque\"}"}}, "Le panier est vide"},
        {"blank label", {{"lines_json", nlohmann::json{line(std::nullopt, " ", 100)}.dump()}},
            "Lignes invalides : Ligne 1 : Le libellé ne peut être vide"},
        {"price not a number", {{"lines_json", R"([{"label": "Crédit", "unit_price": "nan", "quantity": 1}])"}},
            "Lignes invalides : Ligne 1 : Prix unitaire : nombre positif ou nul attendu"},
        {"price too large for a double", {{"lines_json", R"([{"label": "Crédit", "unit_price": 1e999}])"}},
            "Panier illisible"},
        {"infinite price", {{"lines_json", R"([{"label": "Crédit", "unit_price": "-inf"}])"}},
            "Lignes invalides : Ligne 1 : Prix unitaire : nombre positif ou nul attendu"},
        {"half a unit", {{"lines_json", R"([{"label": "Crédit", "unit_price": 5, "quantity": 1.5}])"}},
            "Lignes invalides : Ligne 1 : Quantité : nombre entier attendu"},
        {"line not an object", {{"lines_json", "[" + one_case.substr(1, one_case.size() - 2) + ", 7]"}},
            "Lignes invalides : Ligne 2 : objet attendu"},
        {"discount not a number", {{"lines_json", one_case}, {"discount", "inf"}},
            "Remise : nombre positif ou nul attendu"},
        {"negative discount", {{"lines_json", one_case}, {"discount", "-100"}},
            "Remise : nombre positif ou nul attendu"},
        {"payment not a number", {{"lines_json", one_case}, {"pay_amount", "nan"}},
            "Montant à encaisser invalide : nombre attendu"},
        {"notes too long", {{"lines_json", one_case}, {"notes", std::string(2001, 'n')}},
            "Notes : 2000 caractères maximum"},
        {"short of stock", {{"lines_json", nlohmann::json{line(m_case, "Coque", 2500, 3), line(m_case, "Coque", 2500, 2)}.dump()}},
            "Stock insuffisant pour 'Coque A14' (demandé 5, disponible 4)"},
        {"another shop's client", {{"lines_json", one_case}, {"client_id", "CLIENT_ELSEWHERE"}}, "Client #"},
    };
    // The client of the second shop only exists once the fixture has run, so the table uses a
    // placeholder that the loop replaces.
    const std::int64_t elsewhere = support::create_client("Traoré", "0505050505", m_other_shop).id;
    HttpClient cashier = sign_in("caissier", m_shop);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::NameValues form = c.form;
        for (auto& [name, value] : form)
            if (value == "CLIENT_ELSEWHERE")
                value = std::to_string(elsewhere);
        const HttpResponse answer = cashier.post_form("/sales/new", form);
        EXPECT_EQ(answer.status, 200);
        // The placeholder message expands to the full refusal, for example "Client #7 introuvable"
        // for id 7.
        const std::string message = std::string(c.message) == "Client #"
                                        ? "Client #" + std::to_string(elsewhere) + " introuvable"
                                        : c.message;
        EXPECT_TRUE(shows(answer.body, message)) << answer.body.substr(0, 200);
        EXPECT_TRUE(has_markup(answer.body, "name=\"lines_json\"")) << "the screen again";
        // Every refusal leaves no sale and no stock movement behind.
        EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements"), 0);
    }
    // A rejected cart is sent back verbatim in the page so the cashier can correct it.
    const HttpResponse kept = cashier.post_form("/sales/new", {{"lines_json", one_case}, {"discount", "-1"}});
    EXPECT_TRUE(shows(kept.body, one_case)) << "the cart comes back as it was";
}

TEST_F(SalePages, ClientAndPaymentFieldsOfTheScreen)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::string cart = nlohmann::json{line(std::nullopt, "Crédit", 10000)}.dump();
    // A client id made of letters does not refuse the cart; the sale is created with no client.
    const HttpResponse anonymous = cashier.post_form("/sales/new", {{"lines_json", cart}, {"client_id", "abc"}});
    const records::Sale walk_in = stored(sale_id_of(anonymous));
    EXPECT_FALSE(walk_in.client_id) << "a client id made of letters makes an anonymous sale";
    EXPECT_EQ(walk_in.status, "open") << "no amount, no payment";
    EXPECT_EQ(anonymous.location(), "/sales/" + std::to_string(walk_in.id));

    // Paying 10100 against 10000: the sale is still created and the redirect carries the
    // overpayment error.
    const HttpResponse over = cashier.post_form("/sales/new", {{"lines_json", cart}, {"pay_amount", "10100"}});
    ASSERT_EQ(over.status, 303);
    const std::int64_t unpaid = sale_id_of(over);
    EXPECT_EQ(over.location(), "/sales/" + std::to_string(unpaid) + "?error=" +
                                   web::percent_encode("Trop perçu : reste à payer = 10000"));
    EXPECT_EQ(stored(unpaid).status, "open") << "the sale stays, unpaid";
    EXPECT_TRUE(shows(cashier.get(over.location()).body, "Trop perçu : reste à payer = 10000"));

    // 4000 of 10000 leaves the sale partial. Only this sale of the three produced a payment row,
    // hence the count of 1.
    const HttpResponse part = cashier.post_form("/sales/new", {{"lines_json", cart}, {"pay_amount", "4000"}});
    EXPECT_EQ(stored(sale_id_of(part)).status, "partial");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 1);
}

TEST_F(SalePages, WithoutAnOpenSessionTheScreenSaysSoAndRefusesTheCart)
{
    // The second shop has no open drawer, so selling is refused there.
    HttpClient cashier = sign_in("caissier", m_other_shop);
    const HttpResponse screen = cashier.get("/sales/new");
    EXPECT_TRUE(shows(screen.body, "Aucune session de caisse ouverte. Ouvrez une session avant d'encaisser une vente."));
    EXPECT_TRUE(has_markup(screen.body, "href=\"/cash\"")) << "a link to open one";
    // The list page also links to the cash page when no drawer is open.
    EXPECT_TRUE(has_markup(cashier.get("/sales").body, "href=\"/cash\""));

    const HttpResponse refused = cashier.post_form(
        "/sales/new", {{"lines_json", nlohmann::json{line(std::nullopt, "Crédit", 500)}.dump()}});
    // The refusal renders the screen again (200) rather than redirecting.
    EXPECT_EQ(refused.status, 200);
    EXPECT_TRUE(shows(refused.body, "Aucune session de caisse ouverte. Ouvrez une session avant d'encaisser une vente."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
}

TEST_F(SalePages, TwoSimultaneousSalesOfTheLastUnitLeaveOneSaleAndNoNegativeStock)
{
    // With one unit left, the two concurrent carts below compete for it.
    execute("UPDATE components SET quantity = 1 WHERE id = " + std::to_string(m_case));
    HttpClient first = sign_in("caissier", m_shop);
    // A second role that may also post carts, signed in separately, so the two requests do not
    // share a client.
    HttpClient second = sign_in("secretariat", m_shop);
    const web::NameValues form = {{"lines_json", nlohmann::json{line(m_case, "Coque A14", 2500)}.dump()}};
    // The lambdas capture the clients and form by reference. Both futures are collected on the
    // next line, before those locals go out of scope.
    auto one = std::async(std::launch::async, [&] { return first.post_form("/sales/new", form); });
    auto other = std::async(std::launch::async, [&] { return second.post_form("/sales/new", form); });
    const std::vector<HttpResponse> answers = {one.get(), other.get()};
    int sold = 0;
    for (const HttpResponse& answer : answers) {
        if (answer.status == 303) {
            ++sold;
        } else {
            EXPECT_EQ(answer.status, 200);
            // The loser reports 0 available, which means it saw the winner's decrement rather than
            // the original stock.
            EXPECT_TRUE(shows(answer.body, "Stock insuffisant pour 'Coque A14' (demandé 1, disponible 0)"));
        }
    }
    EXPECT_EQ(sold, 1);
    EXPECT_EQ(count("SELECT quantity FROM components WHERE id = " + std::to_string(m_case)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
}

// ---- A sale's page: payment and cancellation.

TEST_F(SalePages, PayFormTakesWhatRemainsIntoTheOpenSession)
{
    const records::Sale sale = rung_up(10000, m_shop);
    const std::string path = "/sales/" + std::to_string(sale.id);
    HttpClient cashier = sign_in("caissier", m_shop);
    // The pay form pre-fills the remaining amount of 10000.
    EXPECT_TRUE(has_markup(cashier.get(path).body, "value=\"10000\"")) << "the remaining amount is proposed";
    EXPECT_EQ(cashier.post_form(path + "/pay", {{"method", "cash"}}).status, 422) << "no amount";
    // NaN, infinity and zero all get the same strictly-positive refusal.
    for (const char* amount : {"nan", "inf", "0"}) {
        SCOPED_TRACE(amount);
        EXPECT_TRUE(shows(cashier.post_form(path + "/pay", {{"amount", amount}}).body,
            "Le montant doit être strictement positif"));
    }
    const HttpResponse over = cashier.post_form(path + "/pay", {{"amount", "10050"}, {"method", "wave"}});
    EXPECT_TRUE(shows(over.body, "Trop perçu : reste à payer = 10000"));
    // After an overpayment the form is rendered again with the chosen method still selected.
    EXPECT_TRUE(has_markup(over.body, "value=\"wave\" checked")) << "the form keeps what was typed";

    // No method is posted here, yet the payment is accepted; the reference typed is shown back.
    const HttpResponse paid = cashier.post_form(path + "/pay", {{"amount", "10000"}, {"reference", "W-77"}});
    EXPECT_TRUE(shows(paid.body, "Paiement enregistré"));
    EXPECT_TRUE(shows(paid.body, "W-77"));
    EXPECT_EQ(stored(sale.id).status, "paid");
    // With exactly one payment row, this reads its cash_session_id and compares it with the
    // fixture's drawer.
    EXPECT_EQ(count("SELECT cash_session_id FROM payments"), m_drawer.id);

    // An admin signed in without a shop may reach the cancel route, but recorded payments block
    // cancellation.
    const HttpResponse cancel = sign_in("admin").post_form(path + "/cancel", {});
    EXPECT_EQ(cancel.location(), path + "?error=" +
                                     web::percent_encode("Impossible : des paiements ont été enregistrés. Procédez "
                                                         "d'abord à un remboursement."));
}

TEST_F(SalePages, PaymentWithoutAnOpenSessionIsRefused)
{
    const records::Sale sale = rung_up(3000, m_shop);
    {
        db::Session session;
        // Closes the fixture's drawer through the service, so the first shop has no open session
        // for the payment below.
        ASSERT_TRUE(cash_service::close_session(session, m_drawer.id, m_opener, 0).ok);
    }
    const HttpResponse refused = sign_in("caissier", m_shop)
                                     .post_form("/sales/" + std::to_string(sale.id) + "/pay", {{"amount", "3000"}});
    EXPECT_TRUE(shows(refused.body,
        "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements."));
    // The refused payment leaves no payment row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
}

TEST_F(SalePages, CancellingRestocksAndRedirectsWithTheMessage)
{
    HttpClient admin = sign_in("admin", m_shop);
    // Three cases sold leave 1 in stock; cancelling must bring it back to 4.
    const HttpResponse sold = admin.post_form(
        "/sales/new", {{"lines_json", nlohmann::json{line(m_case, "Coque A14", 2500, 3)}.dump()}});
    const std::int64_t sale_id = sale_id_of(sold);
    const std::string path = "/sales/" + std::to_string(sale_id);
    const std::string reference = stored(sale_id).reference;
    EXPECT_TRUE(has_markup(admin.get(path).body, "action=\"" + path + "/cancel\""));

    const HttpResponse cancelled = admin.post_form(path + "/cancel", {{"reason", "erreur de saisie"}});
    EXPECT_EQ(cancelled.location(), path + "?success=" + web::percent_encode("Vente " + reference + " annulée, stock restitué"));
    EXPECT_EQ(count("SELECT quantity FROM components WHERE id = " + std::to_string(m_case)), 4);
    // The restock is recorded as one adjust movement of +3 rather than one per unit.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE reason = 'adjust' AND delta = 3"), 1);
    const HttpResponse page = admin.get(cancelled.location());
    EXPECT_TRUE(shows(page.body, "Vente " + reference + " annulée, stock restitué"));
    EXPECT_TRUE(shows(page.body, "Annulée"));
    // A cancelled sale offers no pay form.
    EXPECT_FALSE(has_markup(page.body, "name=\"amount\""));

    const HttpResponse again = admin.post_form(path + "/cancel", {});
    // A second cancel is refused with an error redirect instead of restocking twice.
    EXPECT_EQ(again.location(), path + "?error=" + web::percent_encode("Vente déjà annulée"));
}

// ---- The list, the lookup and shop scoping.

TEST_F(SalePages, ListShowsTodaysFiguresAndTheShopsSalesOnly)
{
    const records::Sale own = rung_up(1500, m_shop);
    // Opens a drawer in the second shop so a sale can be rung up there.
    support::open_cash_session(m_opener, m_other_shop);
    const records::Sale other = rung_up(9000, m_other_shop);
    HttpClient cashier = sign_in("caissier", m_shop);
    const HttpResponse list = cashier.get("/sales");
    EXPECT_TRUE(shows(list.body, own.reference));
    EXPECT_FALSE(shows(list.body, other.reference));
    EXPECT_TRUE(has_markup(list.body, "data-figure=\"today-count\">1<"));
    // Today's total is formatted with a space as thousands separator: 1500 shows as "1 500 ".
    EXPECT_TRUE(has_markup(list.body, "data-figure=\"today-total\">1 500 "));
    EXPECT_TRUE(shows(list.body, m_drawer.reference)) << "the open till";
    // A sale with no client is listed under the walk-in label.
    EXPECT_TRUE(shows(list.body, "Client de passage"));

    // Sale pages of another shop redirect to the list, and a payment posted to one is not
    // recorded.
    EXPECT_EQ(cashier.get("/sales/" + std::to_string(other.id)).location(), "/sales");
    EXPECT_EQ(cashier.post_form("/sales/" + std::to_string(other.id) + "/pay", {{"amount", "10"}}).location(), "/sales");
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    EXPECT_FALSE(shows(cashier.get("/sales?status=open").body, other.reference));
    // The own sale is open, so the paid filter hides it.
    EXPECT_FALSE(shows(cashier.get("/sales?status=paid").body, own.reference));
    // days must be a positive integer; letters and 0 are both rejected with 422.
    EXPECT_EQ(cashier.get("/sales?days=abc").status, 422);
    EXPECT_EQ(cashier.get("/sales?days=0").status, 422);

    // The admin, signed in without a shop, sees both shops' sales and both in today's count.
    const HttpResponse everything = sign_in("admin").get("/sales");
    EXPECT_TRUE(shows(everything.body, other.reference));
    EXPECT_TRUE(has_markup(everything.body, "data-figure=\"today-count\">2<"));
}

TEST_F(SalePages, LookupFindsASaleFromItsTicket)
{
    const records::Sale sale = rung_up(1500, m_shop);
    support::open_cash_session(m_opener, m_other_shop);
    const records::Sale elsewhere = rung_up(9000, m_other_shop);
    // Converts the reference to lower case to show that the lookup ignores case.
    std::string lower = sale.reference;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::string path = "/sales/" + std::to_string(sale.id);
    // A padded lower-case reference and a full URL ending in the reference both resolve to the
    // sale.
    for (const std::string& typed : {" " + lower + " ", "http://127.0.0.1:8765/sales/" + sale.reference}) {
        SCOPED_TRACE(typed);
        const HttpResponse found = cashier.get("/sales/lookup?q=" + web::percent_encode(typed));
        EXPECT_EQ(found.status, 303);
        EXPECT_EQ(found.location(), path);
    }
    // An unknown reference and another shop's reference are both reported as not found.
    for (const std::string& typed : {std::string("TKT-0000"), elsewhere.reference}) {
        SCOPED_TRACE(typed);
        const HttpResponse missing = cashier.get("/sales/lookup?q=" + web::percent_encode(typed));
        EXPECT_EQ(missing.status, 200);
        EXPECT_TRUE(shows(missing.body, "Aucune vente trouvée pour « " + typed + " »"));
        // The not-found page falls back to the list over 90 days, which still shows the own sale.
        EXPECT_TRUE(shows(missing.body, sale.reference)) << "the sales of the last 90 days";
        EXPECT_TRUE(has_markup(missing.body, "<option value=\"90\" selected>"));
    }
}

TEST_F(SalePages, SalePaymentsShowInThePaymentsOverview)
{
    HttpClient admin = sign_in("admin", m_shop);
    // Paid in full at creation, so a payment row exists in the fixture's drawer.
    const HttpResponse sold = admin.post_form("/sales/new", {
        {"lines_json", nlohmann::json{line(std::nullopt, "Crédit", 2000)}.dump()},
        {"client_id", std::to_string(m_client)}, {"pay_amount", "2000"}});
    const std::int64_t sale_id = sale_id_of(sold);
    const HttpResponse overview = admin.get("/payments");
    EXPECT_TRUE(has_markup(overview.body, "href=\"/sales/" + std::to_string(sale_id) + "\""));
    EXPECT_TRUE(shows(overview.body, stored(sale_id).reference));
    // Unlike the cashier's sale page, the admin's payments overview shows the client's full name.
    EXPECT_TRUE(shows(overview.body, "Awa Koné")) << "the sale's client";
    // The drawer's report lists the same sale payment with its reference and client.
    const HttpResponse report = admin.get("/cash/sessions/" + std::to_string(m_drawer.id) + "/report");
    EXPECT_TRUE(shows(report.body, stored(sale_id).reference));
    EXPECT_TRUE(shows(report.body, "Awa Koné"));
}

// ---- The screen's component search.

TEST_F(SalePages, ComponentSearchOfTheScreen)
{
    // Extra stock: one with 9 units, one with none, one inactive, and the fixture's case set to 0
    // below.
    support::add_component({.reference = "COQ-2", .name = "Coque A15", .quantity = 9, .unit_price = 3000});
    support::add_component({.reference = "COQ-3", .name = "Coque A16", .quantity = 0, .unit_price = 3500});
    support::add_component({.reference = "COQ-4", .name = "Coque retirée", .quantity = 5, .actif = false});
    execute("UPDATE components SET quantity = 0 WHERE id = " + std::to_string(m_case));
    HttpClient cashier = sign_in("caissier", m_shop);
    // Fetches the search endpoint, checks for a 200 JSON answer and returns its results array.
    const auto results = [&cashier](const std::string& query) {
        const HttpResponse answer = cashier.get("/api/sales/components/search?" + query);
        EXPECT_EQ(answer.status, 200) << query;
        EXPECT_EQ(answer.header("content-type").value_or(""), "application/json");
        return nlohmann::json::parse(answer.body).at("results");
    };

    // An exact barcode returns that single component even though it is out of stock.
    const nlohmann::json scanned = results("q=6001234500011");
    ASSERT_EQ(scanned.size(), 1u) << "an exact barcode alone, even out of stock";
    EXPECT_EQ(scanned[0].at("reference"), "COQ-1");
    EXPECT_EQ(scanned[0].at("in_stock"), false);
    EXPECT_EQ(scanned[0].at("unit_price"), 2500.0);
    EXPECT_EQ(scanned[0].at("barcode"), "6001234500011");

    // "coque" matches the three active cases regardless of case; the inactive one is left out.
    const nlohmann::json found = results("q=coque");
    ASSERT_EQ(found.size(), 3u) << "inactive items are not offered";
    // COQ-2 with 9 units comes first; COQ-1 and COQ-3 both have 0 and follow by name, A14 before
    // A16.
    EXPECT_EQ(found[0].at("reference"), "COQ-2") << "most in stock first";
    EXPECT_EQ(found[1].at("reference"), "COQ-1") << "then by name";
    EXPECT_EQ(found[2].at("reference"), "COQ-3");
    EXPECT_EQ(found[0].at("quantity"), 9);
    EXPECT_EQ(found[0].at("in_stock"), true);
    EXPECT_EQ(results("q=60012345").size(), 1u) << "part of a barcode";
    // A blank or missing q returns no results.
    EXPECT_EQ(results("q=%20%20").size(), 0u);
    EXPECT_EQ(results("").size(), 0u);
    // limit=0 still returns one result.
    EXPECT_EQ(results("q=coque&limit=0").size(), 1u);
    // %25 decodes to a literal "100%", which matches nothing.
    EXPECT_EQ(results("q=100%25").size(), 0u) << "a % is taken literally";

    // Sixty cable components, more than any limit allows, to test the caps.
    for (int i = 0; i < 60; ++i)
        support::add_component({.reference = "CAB-" + std::to_string(i), .name = "Câble " + std::to_string(i)});
    // A requested limit of 500 is capped at 50, and with no limit 20 are returned.
    EXPECT_EQ(results("q=cab&limit=500").size(), 50u);
    EXPECT_EQ(results("q=cab").size(), 20u);
    // A limit that is not a number is rejected with 422 instead of falling back to the default.
    EXPECT_EQ(cashier.get("/api/sales/components/search?q=cab&limit=beaucoup").status, 422);
}

} // namespace
