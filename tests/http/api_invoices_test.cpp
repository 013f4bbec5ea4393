/*
 * Exercises the invoice routes through the JSON API over the ApiInvoices fixture. It covers
 * listing and reading with shop scoping, a table of refusals checked by status and detail, and the
 * path from a repair to an invoice, a payment and a cancellation. Staff of shop A asking for shop
 * B's invoices get 404, not 403. Payments need an open cash drawer for the invoice's shop, and the
 * fixture opens one only for shop A.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/api_test_server.h"
#include "support/money_rows.h"
#include "support/workshop_rows.h"

namespace api_test {

namespace {

// Two shops, each with a client, an invoice of 10 000 and a repair ready for its invoice; only shop A's drawer is
// open.
class ApiInvoices : public TwoShops {
protected:
    // m_ready_a is a repair of 20000 with a deposit of 5000, ready to be invoiced. m_working_a is
    // still "en_cours", which invoicing refuses.
    ApiInvoices()
        : m_invoice_a(support::raise_invoice({.client_id = m_client_a, .boutique_id = m_shop_a,
              .estimated_cost = 10000}).id),
          m_invoice_b(support::raise_invoice({.client_id = m_client_b, .boutique_id = m_shop_b,
              .estimated_cost = 10000}).id),
          m_ready_a(support::add_invoiceable_repair({.client_id = m_client_a, .boutique_id = m_shop_a,
              .estimated_cost = 20000, .deposit_amount = 5000})),
          m_working_a(support::add_invoiceable_repair({.client_id = m_client_a, .boutique_id = m_shop_a,
              .status = "en_cours"}))
    {
        // The drawer is opened in the name of one cashier account of shop A, while the tests pay
        // through other accounts of the same shop. So a payment depends on the shop having an open
        // session, not on who opened it.
        support::open_cash_session(caller("caissier", m_shop_a).id, m_shop_a);
    }

    static std::string path(std::int64_t invoice_id) { return "/api/invoices/" + std::to_string(invoice_id); }
    static std::string from_repair(std::int64_t repair_id)
    {
        return "/api/invoices/from-repair/" + std::to_string(repair_id);
    }

    std::int64_t m_invoice_a;
    std::int64_t m_invoice_b;
    std::int64_t m_ready_a;
    std::int64_t m_working_a;
};

} // namespace

TEST_F(ApiInvoices, ListsKeepShopStaffToTheirShop)
{
    Caller owner = caller("admin");
    Caller cashier = caller("caissier", m_shop_a);
    // The owner sees both invoices, the one raised later first.
    EXPECT_EQ(ids_of(owner.get("/api/invoices")), (std::vector<std::int64_t>{m_invoice_b, m_invoice_a}));
    EXPECT_EQ(ids_of(cashier.get("/api/invoices")), std::vector<std::int64_t>{m_invoice_a});
    EXPECT_EQ(ids_of(owner.get("/api/invoices?client_id=" + std::to_string(m_client_b))),
        std::vector<std::int64_t>{m_invoice_b});
    // No invoice is paid yet, so status=paid gives an empty list. limit=501 exceeds the maximum of
    // 500.
    EXPECT_EQ(ids_of(owner.get("/api/invoices?status=paid")), std::vector<std::int64_t>{});
    EXPECT_EQ(owner.get("/api/invoices?limit=501").status, 422);
    const JsonAnswer one = cashier.get(path(m_invoice_a));
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(one.body["total_amount"], 10000.0);
    EXPECT_EQ(one.body["status"], "unpaid");
    // Notes that were never set come back as null, not as a missing member.
    EXPECT_TRUE(one.body["notes"].is_null());
}

TEST_F(ApiInvoices, RefusalsAnswerTheirStatusAndDetail)
{
    const std::string pay_a = path(m_invoice_a) + "/payments";
    // Paying 10060 against 10000 due is a 400 that names the amount left. Validation failures
    // (zero, no amount, a reference of 81 characters) are 422, and their detail is matched as a
    // substring of the first problem's message.
    const std::vector<Refusal> cases = {
        {"another shop's invoice", "GET", path(m_invoice_b), std::nullopt, 404, "Facture introuvable"},
        {"paying another shop's invoice", "POST", path(m_invoice_b) + "/payments", json{{"amount", 100}}, 404,
            "Facture introuvable"},
        {"cancelling another shop's invoice", "POST", path(m_invoice_b) + "/cancel", std::nullopt, 404,
            "Facture introuvable"},
        {"invoicing a repair still in progress", "POST", from_repair(m_working_a), std::nullopt, 400,
            "La réparation doit être en statut 'prêt' ou 'livré' (actuel : en_cours)"},
        {"invoicing a missing repair", "POST", from_repair(999999), std::nullopt, 404, "Réparation introuvable"},
        {"an over-payment", "POST", pay_a, json{{"amount", 10060}}, 400, "Trop perçu : reste à payer = 10000"},
        {"an amount of zero", "POST", pay_a, json{{"amount", 0}}, 422, "Montant doit être > 0"},
        {"a payment without amount", "POST", pay_a, json{{"method", "cash"}}, 422, "field required"},
        {"a reference of 81 characters", "POST", pay_a, json{{"amount", 100}, {"reference", std::string(81, 'x')}},
            422, "at most 80 characters"},
    };
    Caller cashier = caller("caissier", m_shop_a);
    expect_refusals(cashier, cases);
    // No refused payment left a row behind.
    EXPECT_EQ(support::count_rows("payments", "invoice_id", m_invoice_a), 0);

    // Shop B's drawer is closed: its invoice takes no payment, even from the owner.
    Caller owner = caller("admin");
    // Shop B has no open drawer, so its invoice takes no payment even from the owner.
    const JsonAnswer no_drawer = owner.post(path(m_invoice_b) + "/payments", json{{"amount", 100}});
    EXPECT_EQ(no_drawer.status, 400);
    EXPECT_EQ(detail_of(no_drawer),
        "Aucune session de caisse ouverte. Veuillez ouvrir une session avant d'enregistrer des paiements.");
    Caller technician = caller("technicien", m_shop_a);
    // A technician of the same shop lacks payments.write, and the refusal names that permission.
    EXPECT_EQ(detail_of(technician.post(pay_a, json{{"amount", 100}})), "Permission refusée : payments.write");
}

TEST_F(ApiInvoices, InvoicePaymentAndCancellation)
{
    Caller cashier = caller("caissier", m_shop_a);
    // The total is the repair's estimated 20000. The 5000 deposit counts as paid, so the invoice
    // is "partial" with 15000 left to pay.
    const JsonAnswer raised = cashier.post(from_repair(m_ready_a));
    ASSERT_EQ(raised.status, 201) << raised.text;
    EXPECT_EQ(raised.body["total_amount"], 20000.0);
    EXPECT_EQ(raised.body["paid_amount"], 5000.0) << "the deposit counts as paid";
    EXPECT_EQ(raised.body["status"], "partial");
    // A second invoice for the same repair is refused with 400, and the detail names the existing
    // invoice's reference.
    const JsonAnswer again = cashier.post(from_repair(m_ready_a));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(detail_of(again), "Facture déjà existante (" + raised.body["reference"].get<std::string>() + ")");

    const JsonAnswer paid = cashier.post(path(m_invoice_a) + "/payments",
        json{{"amount", 4000}, {"method", " Wave "}, {"reference", "TX-9"}});
    ASSERT_EQ(paid.status, 201) << paid.text;
    EXPECT_EQ(paid.body["method"], "wave");
    EXPECT_EQ(paid.body["invoice_id"], m_invoice_a);
    EXPECT_EQ(paid.body["user_id"], cashier.id);
    EXPECT_TRUE(paid.body["note"].is_null());

    // Once invoice A has received the 4000 payment, cancelling it is refused.
    const JsonAnswer refused = cashier.post(path(m_invoice_a) + "/cancel");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(detail_of(refused), "Impossible : la facture a déjà reçu des paiements");

    // A fresh invoice with no payment can be cancelled, and afterwards reads as "cancelled".
    const std::int64_t untouched =
        support::raise_invoice({.client_id = m_client_a, .boutique_id = m_shop_a, .estimated_cost = 300}).id;
    const JsonAnswer cancelled = cashier.post(path(untouched) + "/cancel");
    EXPECT_EQ(cancelled.text, R"({"ok":true,"message":"Annulée"})");
    EXPECT_EQ(cashier.get(path(untouched)).body["status"], "cancelled");
}

} // namespace api_test
