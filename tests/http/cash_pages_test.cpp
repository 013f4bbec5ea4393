/*
 * Checks the cash drawer pages end to end: opening a session, card and cash payments taken through
 * the invoice pages, movements, closing and the Z report. The fixture starts a server with only
 * the auth, invoice and cash routes, and adds two shops plus a client who belongs to no shop. Its
 * helpers wrap the page calls that every test repeats, and read the stored session or a row count
 * straight from the database. A session's id is read back from the redirect that follows opening
 * it, so every later step depends on that redirect succeeding.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/session.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "services/cash_service.h"
#include "support/database.h"
#include "support/money_rows.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_auth.h"
#include "web/routes_cash.h"
#include "web/routes_invoices.h"

using support::HttpClient;
using support::HttpResponse;

namespace {

// Registers invoice routes next to the cash routes because payments reach the drawer through the
// invoice pay page.
server::Application cash_application()
{
    return admin_test::application_with(
        {web::register_auth_routes, web::register_invoice_routes, web::register_cash_routes});
}

/// The cash pages over two shops and a client of no shop.
class CashPages : public admin_test::AdminServer {
protected:
    // The shops and the client are created in the constructor, so every test starts with exactly
    // these rows and their ids.
    CashPages()
        : AdminServer(cash_application), m_shop(support::add_boutique("Plateau").id),
          m_other_shop(support::add_boutique("Bouaké").id),
          m_client(support::create_client("Koné", "0707070707", std::nullopt, "Awa").id)
    {
    }

    /// Opens the user's drawer through the page; answers the new session's id.
    static std::int64_t open_through_page(HttpClient& client, const std::string& opening_amount)
    {
        // A successful opening answers 303; its Location ends with the new session's id.
        const HttpResponse opened = client.post_form("/cash/open", {{"opening_amount", opening_amount}});
        EXPECT_EQ(opened.status, 303) << opened.body;
        const std::string prefix = "/cash/sessions/";
        // Checks with rfind at position 0 that the Location starts with the prefix.
        EXPECT_EQ(opened.location().rfind(prefix, 0), 0u) << opened.location();
        // Parses the digits after the prefix, so "/cash/sessions/7" gives 7.
        return std::stoll(opened.location().substr(prefix.size()));
    }

    void pay(HttpClient& client, std::optional<std::int64_t> shop, double amount, const std::string& method)
    {
        // Raises a fresh invoice for the amount, so each call makes exactly one payment that
        // covers the whole invoice.
        const records::Invoice invoice =
            support::raise_invoice({.client_id = m_client, .boutique_id = shop, .estimated_cost = amount});
        const HttpResponse paid = client.post_form("/invoices/" + std::to_string(invoice.id) + "/pay",
            {{"amount", std::to_string(amount)}, {"method", method}});
        EXPECT_TRUE(shows(paid.body, "Paiement enregistré")) << paid.body;
    }

    // Posts one movement form to the given session; the fields decide its kind, amount and label.
    static HttpResponse move(HttpClient& client, std::int64_t session_id, const web::NameValues& fields)
    {
        return client.post_form("/cash/sessions/" + std::to_string(session_id) + "/movements", fields);
    }

    static std::optional<records::CashSession> stored(std::int64_t session_id)
    {
        db::Session session;
        return cash_service::find_session(session, session_id);
    }

    // Runs a scalar SQL query in its own database session, used to prove that a refusal wrote no
    // row.
    static std::int64_t count(const std::string& sql)
    {
        db::Session session;
        return support::query_int(session, sql);
    }

    std::int64_t m_shop;
    std::int64_t m_other_shop;
    std::int64_t m_client;
};

// Builds the session URL; the close and report routes append their own suffix to it.
std::string session_path(std::int64_t session_id)
{
    return "/cash/sessions/" + std::to_string(session_id);
}

// ---- A day at the till, page after page.

TEST_F(CashPages, WorkedDayEndsWithItsZReport)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    // Worked day: the float of 50000 plus the 15000 cash payment plus the 10000 cash_in, minus the
    // 3000 expense, plus the 500 correction, gives 72500; the 20000 mobile money payment stays out
    // of the drawer.
    const std::int64_t session = open_through_page(cashier, "50000");
    pay(cashier, m_shop, 15000, "cash");
    pay(cashier, m_shop, 20000, "mobile_money");
    for (const web::NameValues& movement : {
             web::NameValues{{"kind", "expense"}, {"amount", "3000"}, {"label", "Carburant groupe"}},
             web::NameValues{{"kind", "cash_in"}, {"amount", "10000"}, {"label", "Complément monnaie"}},
             web::NameValues{{"kind", "correction"}, {"amount", "500"}, {"label", "Erreur de saisie"}}}) {
        const HttpResponse recorded = move(cashier, session, movement);
        EXPECT_TRUE(shows(recorded.body, "Mouvement enregistré"));
    }
    const HttpResponse page = cashier.get(session_path(session));
    EXPECT_TRUE(has_markup(page.body, "data-figure=\"theoretical\">72 500"));
    // Four movements, because the opening float counts as one along with the three posted; two
    // payments, whatever their method.
    EXPECT_TRUE(shows(page.body, "4 mouvement(s) · 2 paiement(s)"));

    // Closing redirects to the report, which freezes the count and the notes on the session.
    const HttpResponse closed =
        cashier.post_form(session_path(session) + "/close", {{"counted_amount", "72000"}, {"notes", "Billet abîmé"}});
    ASSERT_EQ(closed.status, 303);
    EXPECT_EQ(closed.location(), session_path(session) + "/report");
    const HttpResponse report = cashier.get(closed.location());
    ASSERT_EQ(report.status, 200);
    EXPECT_TRUE(shows(report.body, "RAPPORT Z DE CAISSE"));
    EXPECT_TRUE(has_markup(report.body, "data-figure=\"theoretical\">72 500"));
    EXPECT_TRUE(has_markup(report.body, "data-figure=\"counted\">72 000"));
    // The variance is the counted amount minus the theoretical one: 72000 − 72500 = −500, and it
    // carries the shortfall class.
    EXPECT_TRUE(has_markup(report.body, "variance-short\" data-figure=\"variance\">-500")) << "a shortfall in red";
    // The payments total counts both methods: 15000 + 20000 = 35000.
    EXPECT_TRUE(has_markup(report.body, "data-figure=\"payments_total\">35 000"));
    EXPECT_TRUE(shows(report.body, "Mobile Money"));
    EXPECT_TRUE(shows(report.body, "Carburant groupe"));
    const records::CashSession frozen = *stored(session);
    EXPECT_EQ(frozen.variance, -500);
    EXPECT_EQ(frozen.notes_close, "Billet abîmé");
}

TEST_F(CashPages, SecondOpeningIsRefusedOnTheDrawerPage)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::int64_t session = open_through_page(cashier, "0");
    // A second opening by the same user re-renders the page with status 200 and names the open
    // session; no new row is written.
    const HttpResponse again = cashier.post_form("/cash/open", {{"opening_amount", "5000"}});
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(shows(again.body, "Une session est déjà ouverte (#" + stored(session)->reference + ", depuis "));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions"), 1);
    // An opening float of 0 opens the session without writing a movement.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0) << "a float of 0 writes no movement";

    HttpClient other = sign_in("caissier", m_other_shop);
    // Both "-1" and "nan" parse as numbers and are refused with the same message, at the other
    // shop so the open session above does not interfere.
    for (const char* opening : {"-1", "nan"}) {
        const HttpResponse refused = other.post_form("/cash/open", {{"opening_amount", opening}});
        EXPECT_TRUE(shows(refused.body, "Le fond de caisse ne peut être négatif")) << opening;
    }
    // Text that does not parse as a number fails form validation with 422 before any rule about
    // the amount runs.
    EXPECT_EQ(other.post_form("/cash/open", {{"opening_amount", "cinq"}}).status, 422);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_sessions"), 1);
}

TEST_F(CashPages, RefusedMovementsAndClosingsChangeNothing)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::int64_t session = open_through_page(cashier, "1000");
    // Each refusal pairs a case name, the posted fields and the expected message, so one loop
    // checks them all.
    const struct {
        const char* name;
        web::NameValues fields;
        const char* message;
    } refusals[] = {
        {"label of spaces", {{"kind", "expense"}, {"amount", "10"}, {"label", "   "}}, "Le libellé est obligatoire"},
        {"float by hand", {{"kind", "opening_float"}, {"amount", "10"}, {"label", "Fond"}},
            "Type de mouvement invalide : opening_float"},
        {"amount 0", {{"kind", "cash_in"}, {"amount", "0"}, {"label", "Apport"}},
            "Le montant doit être strictement positif"},
        {"amount not a number", {{"kind", "cash_in"}, {"amount", "nan"}, {"label", "Apport"}},
            "Le montant doit être strictement positif"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const HttpResponse answer = move(cashier, session, refusal.fields);
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, refusal.message));
    }
    // A form without kind, or with an amount that is not a number, fails validation with 422
    // instead of re-rendering the page.
    EXPECT_EQ(move(cashier, session, {{"amount", "10"}, {"label", "Apport"}}).status, 422) << "no kind";
    EXPECT_EQ(move(cashier, session, {{"kind", "cash_in"}, {"amount", "dix"}, {"label", "Apport"}}).status, 422);
    // After all the refusals, the only movement is the float written when the session opened with
    // 1000.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1) << "the opening float alone";

    // A negative count is refused with a message, while a close with no count fails validation
    // with 422; the session stays open either way.
    const HttpResponse short_count = cashier.post_form(session_path(session) + "/close", {{"counted_amount", "-1"}});
    EXPECT_TRUE(shows(short_count.body, "Le montant compté ne peut être négatif"));
    EXPECT_EQ(cashier.post_form(session_path(session) + "/close", {}).status, 422);
    EXPECT_TRUE(stored(session)->is_open());
}

TEST_F(CashPages, ClosedSessionRefusesMovementsAndPayments)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::int64_t session = open_through_page(cashier, "0");
    // Closes with a count of 0 so the test starts from a closed session with no movements.
    ASSERT_EQ(cashier.post_form(session_path(session) + "/close", {{"counted_amount", "0"}}).status, 303);

    const HttpResponse movement = move(cashier, session, {{"kind", "cash_in"}, {"amount", "10"}, {"label", "Apport"}});
    EXPECT_TRUE(shows(movement.body, "La session est fermée"));
    // The refused page must also drop the movement form for the closed session.
    EXPECT_FALSE(has_markup(movement.body, "/movements\"")) << "a closed session offers no movement form";
    const HttpResponse again = cashier.post_form(session_path(session) + "/close", {{"counted_amount", "50"}});
    EXPECT_TRUE(shows(again.body, "Session déjà fermée"));

    const records::Invoice invoice =
        support::raise_invoice({.client_id = m_client, .boutique_id = m_shop, .estimated_cost = 100});
    // With the user's only session closed, the payment is refused before any row is written.
    const HttpResponse payment =
        cashier.post_form("/invoices/" + std::to_string(invoice.id) + "/pay", {{"amount", "100"}});
    EXPECT_TRUE(shows(payment.body,
        "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM payments"), 0);
    // The second close did not overwrite the count of 0 with 50.
    EXPECT_EQ(stored(session)->counted_amount, 0);
}

// ---- Shop scoping.

TEST_F(CashPages, AShopsSessionsStayWithItsStaff)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    const std::int64_t session = open_through_page(cashier, "2000");
    HttpClient other = sign_in("caissier", m_other_shop);
    // Every route under another shop's session redirects the other cashier to /cash, and nothing
    // changes.
    EXPECT_EQ(other.get(session_path(session)).location(), "/cash");
    EXPECT_EQ(other.get(session_path(session) + "/report").location(), "/cash");
    EXPECT_EQ(move(other, session, {{"kind", "cash_out"}, {"amount", "2000"}, {"label", "Retrait"}}).location(), "/cash");
    EXPECT_EQ(other.post_form(session_path(session) + "/close", {{"counted_amount", "0"}}).location(), "/cash");
    EXPECT_TRUE(stored(session)->is_open());
    // The only movement is the 2000 float; the other cashier's 2000 cash_out was not recorded.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);

    const HttpResponse drawer = other.get("/cash");
    EXPECT_FALSE(shows(drawer.body, stored(session)->reference));
    // The other cashier's drawer page does not list this session and offers its own opening form.
    EXPECT_TRUE(has_markup(drawer.body, "action=\"/cash/open\"")) << "the other shop opens its own drawer";

    // The owner, attached to no shop, sees the session opened last of every shop.
    const HttpResponse owner = sign_in("admin").get("/cash");
    EXPECT_TRUE(shows(owner.body, stored(session)->reference));
    EXPECT_TRUE(shows(owner.body, "Session active"));
    // A technician has no access to /cash, and days=0 fails query validation with 422.
    EXPECT_EQ(sign_in("technicien").get("/cash").status, 403);
    EXPECT_EQ(cashier.get("/cash?days=0").status, 422);
}

TEST_F(CashPages, PaymentsOfAShopLandInItsOwnSession)
{
    HttpClient cashier = sign_in("caissier", m_shop);
    HttpClient other = sign_in("caissier", m_other_shop);
    const std::int64_t session = open_through_page(cashier, "0");
    const std::int64_t other_session = open_through_page(other, "0");
    HttpClient admin = sign_in("admin");
    // The admin takes both payments, but each one goes to the open session of the invoice's shop
    // and not to the admin's own.
    pay(admin, m_other_shop, 4000, "cash");
    pay(admin, m_shop, 1000, "card");
    EXPECT_TRUE(has_markup(other.get(session_path(other_session)).body, "data-figure=\"theoretical\">4 000"));
    // The card payment of 1000 leaves that shop's theoretical cash at its float of 0.
    EXPECT_TRUE(has_markup(cashier.get(session_path(session)).body, "data-figure=\"theoretical\">0"))
        << "a card payment is not in the drawer";
}

} // namespace
