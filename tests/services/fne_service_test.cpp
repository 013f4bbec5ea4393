/*
 * Tests the FNE certification path in layers. construire_payload turns an invoice, its shop, a
 * payment method and a tax rate into the platform's JSON body or a French refusal message.
 * demander_certification sends that body to a local fake platform, stores every answer as an
 * attempt and refuses a second request while one is in flight. relancer_certifications retries
 * network failures on a doubling delay. The client tests check the call's timeout and certificate
 * check directly. The FneServiceTest fixture shares one database, one session and one local
 * platform whose environment tests change in place, so a setting made in one loop case carries
 * over to the later cases of that test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "outside/fne_client.h"
#include "server/app.h"
#include "services/audit.h"
#include "services/fne_service.h"
#include "services/invoice_service.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/fake_http_server.h"
#include "support/fne_platform.h"
#include "support/money_rows.h"
#include "support/temp_dir.h"
#include "support/workshop_rows.h"

using json = nlohmann::ordered_json;
using records::FneCertification;
using support::FakeHttpServer;
using support::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The key is a recognisable text so the tests can check that it never appears in a request body or
// in the captured log, only in the Authorization header.
constexpr const char* API_KEY = "cle-fne-tres-secrete";
// Every sign request is looked up by this path, so request counts only include certification
// calls.
constexpr const char* SIGN_PATH = support::LocalFnePlatform::SIGN_PATH;
// ---- The request body, from records alone.

fne_settings::FneConfig test_config()
{
    // Only the mode and key are set; every other field keeps FneConfig's defaults, which the
    // payload tests then override one by one.
    fne_settings::FneConfig config;
    config.mode = "test";
    config.api_key = API_KEY;
    return config;
}

// Country, establishment and point of sale are all filled in because construire_payload refuses a
// shop missing any of them.
records::Boutique plateau()
{
    return records::Boutique{.id = 1, .nom = "Plateau", .pays = "CI", .fne_etablissement = "ORVA Plateau",
        .fne_point_vente = "Caisse 1"};
}

// The client has a phone and an e-mail because the platform check refuses an invoice without
// either; ids are fixed and consistent between invoice, repair and client.
invoice_service::InvoiceDetails facture_of(double total)
{
    invoice_service::InvoiceDetails facture;
    facture.invoice = records::Invoice{.id = 7, .reference = "FAC-A1B2", .repair_id = 3, .client_id = 5,
        .total_amount = total};
    facture.repair = records::Repair{.id = 3, .device_brand = "Samsung", .device_model = "A52",
        .problem_desc = "Écran cassé"};
    facture.client = records::Client{.id = 5, .nom = "Koné", .prenom = "Awa", .phone = "+2250707070707",
        .email = "awa@exemple.ci"};
    return facture;
}

// The shop is always the Plateau shop and the payment method always "cash", so only the rate,
// config and seller vary.
json payload(const invoice_service::InvoiceDetails& facture, std::optional<double> rate = 18.0,
    const fne_settings::FneConfig& config = test_config(), const std::string& vendeur = {})
{
    const core::Outcome<json> built =
        fne_service::construire_payload(facture, plateau(), "cash", rate, config, vendeur);
    // Kept non-fatal so the calling test still runs its own checks; on a refusal the caller gets
    // an empty json instead of a body.
    EXPECT_TRUE(built.ok) << built.message;
    return built.object.value_or(json());
}

} // namespace

TEST(FnePayload, AmountExcludingTaxAndTaxCodeFollowTheRate)
{
    // default_rate is the configured rate used when no rate is given, and exemption is the
    // configured code used when the rate is zero.
    struct Case {
        std::optional<double> rate;
        int default_rate;
        std::string exemption;
        double amount;
        std::string code;
    };
    // The amount sent is the total without tax, total / (1 + rate/100): 11800 / 1.18 = 10000 at 18
    // %, 11800 / 1.09 = 10825.688… kept as 10825.69 at 9 %, and 11800 unchanged at 0 %. A given
    // rate of 0 is not replaced by the default 18; only a missing rate is.
    const Case cases[] = {
        {18, 0, "TVAD", 10000.0, "TVA"},
        {9, 0, "TVAD", 10825.69, "TVAB"},
        {0, 18, "TVAD", 11800.0, "TVAD"},
        {0, 0, "TVAC", 11800.0, "TVAC"},
        {std::nullopt, 9, "TVAD", 10825.69, "TVAB"},  // no rate given: the configured default
        {17.6, 0, "TVAD", 10000.0, "TVA"},            // a rate is rounded to a whole number first
    };
    for (const Case& c : cases) {
        // A missing rate shows as -1 in the trace so each failing case can be told apart.
        SCOPED_TRACE(c.code + " " + std::to_string(c.rate.value_or(-1)));
        // A fresh config per case, so the default rate and exemption code of one case never leak
        // into the next.
        fne_settings::FneConfig config = test_config();
        config.taux_taxe = c.default_rate;
        config.code_exoneration = c.exemption;
        // Every case uses the same 11800 total, so the expected amounts differ only by the rate.
        const json body = payload(facture_of(11800), c.rate, config);
        ASSERT_EQ(body["items"].size(), 1U);
        EXPECT_DOUBLE_EQ(body["items"][0]["amount"].get<double>(), c.amount);
        EXPECT_EQ(body["items"][0]["taxes"], json::array({c.code}));
    }
}

TEST(FnePayload, BodyHoldsThePlatformFieldsInOrder)
{
    // The seller name is padded with spaces to show it is trimmed before being written.
    const json body = payload(facture_of(11800), 18, test_config(), "  Moussa Traoré ");
    std::vector<std::string> keys;
    // ordered_json keeps insertion order, so this lists the keys in the order the service wrote
    // them.
    for (const auto& item : body.items())
        keys.push_back(item.key());
    // clientNcc is absent here because the client has no NCC, and clientSellerName comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"invoiceType", "paymentMethod", "template", "isRne",
                        "clientCompanyName", "clientPhone", "clientEmail", "pointOfSale", "establishment", "items",
                        "clientSellerName"}));
    EXPECT_EQ(body["invoiceType"], "sale");
    EXPECT_EQ(body["paymentMethod"], "cash");
    EXPECT_EQ(body["isRne"], false);
    EXPECT_EQ(body["clientCompanyName"], "Koné Awa") << "surname, then first name";
    EXPECT_EQ(body["pointOfSale"], "Caisse 1");
    EXPECT_EQ(body["establishment"], "ORVA Plateau");
    EXPECT_EQ(body["clientSellerName"], "Moussa Traoré");
    EXPECT_EQ(body["items"][0]["description"], "Reparation - Samsung A52 - Écran cassé");
    EXPECT_EQ(body["items"][0]["quantity"], 1);
}

TEST(FnePayload, ClientWithAnNccIsInvoicedAsACompany)
{
    invoice_service::InvoiceDetails company = facture_of(5000);
    // The NCC is padded to show it is trimmed; a non-empty NCC switches the template to B2B.
    company.client->ncc = " 5102344M ";
    const json b2b = payload(company);
    EXPECT_EQ(b2b["template"], "B2B");
    EXPECT_EQ(b2b["clientNcc"], "5102344M");

    const json b2c = payload(facture_of(5000));
    EXPECT_EQ(b2c["template"], "B2C");
    EXPECT_FALSE(b2c.contains("clientNcc"));
    // The second message also checks that an empty seller name leaves the key out rather than
    // writing an empty value.
    EXPECT_FALSE(b2c.contains("clientSellerName")) << "no seller name, no field";
}

TEST(FnePayload, DesignationTakesTheDeviceAndTheFirstLineOfTheWork)
{
    struct Case {
        std::string name;
        records::Repair repair;
        std::string expected;
    };
    // 300 characters, well past the 120 kept in the designation.
    const std::string long_work(300, 'x');
    // Work done wins over the diagnostic and problem; blank work falls back to the diagnostic; a
    // missing brand leaves only the model; with nothing known only the "Reparation" prefix
    // remains, without separators.
    const Case cases[] = {
        {"work done first", {.device_brand = "Apple", .device_model = "iPhone 12", .problem_desc = "Ne charge pas",
                                .diagnostic = "Connecteur HS", .travaux = "  Connecteur remplacé\nTest OK  "},
            "Reparation - Apple iPhone 12 - Connecteur remplacé"},
        {"blank work skipped", {.device_model = "Pixel 7", .diagnostic = "Batterie", .travaux = "   "},
            "Reparation - Pixel 7 - Batterie"},
        {"nothing known", {}, "Reparation"},
        {"work cut to 120 characters", {.travaux = long_work}, "Reparation - " + std::string(120, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        invoice_service::InvoiceDetails facture = facture_of(1000);
        // The whole repair is replaced, so any field the case leaves out is empty rather than the
        // Samsung values of facture_of.
        facture.repair = c.repair;
        EXPECT_EQ(payload(facture)["items"][0]["description"], c.expected);
    }
}

TEST(FnePayload, RefusalsComeInTheirOrder)
{
    struct Case {
        std::string name;
        std::function<void(invoice_service::InvoiceDetails&, std::optional<records::Boutique>&)> change;
        std::string method;
        std::optional<double> rate;
        std::string message;
    };
    // The last two cases fix the order of the checks: the shop and its country come before the
    // client, and the payment method before the rate, so only the first failing check's message is
    // returned.
    const Case cases[] = {
        {"no shop", [](auto&, auto& shop) { shop.reset(); }, "cash", 18,
            "Facture sans boutique : impossible de déterminer l'établissement et le point de vente."},
        {"shop in Senegal", [](auto&, auto& shop) { shop->pays = "SN"; }, "cash", 18,
            "La facture normalisée électronique ne concerne que la Côte d'Ivoire (boutique en SN)."},
        {"no point of sale", [](auto&, auto& shop) { shop->fne_point_vente = "  "; }, "cash", 18,
            "Établissement ou point de vente FNE non renseigné pour la boutique « Plateau ». Ces libellés doivent "
            "reprendre EXACTEMENT ceux de l'espace FNE (Paramétrage → Établissements et points de vente), casse "
            "comprise."},
        {"no client", [](auto& facture, auto&) { facture.client.reset(); }, "cash", 18,
            "Facture sans client : certification impossible."},
        {"no e-mail", [](auto& facture, auto&) { facture.client->email = " "; }, "cash", 18,
            "La plateforme FNE exige l'e-mail du client : compléter la fiche client avant de certifier."},
        {"no phone nor e-mail",
            [](auto& facture, auto&) {
                facture.client->phone = "";
                facture.client->email.reset();
            },
            "cash", 18,
            "La plateforme FNE exige le téléphone du client, l'e-mail du client : compléter la fiche client avant de "
            "certifier."},
        {"unknown method", [](auto&, auto&) {}, "bitcoin", 18,
            "Moyen de paiement inconnu de la plateforme FNE : bitcoin"},
        {"unknown rate", [](auto&, auto&) {}, "cash", 12, "Taux de taxe inconnu de la plateforme FNE : 12 %"},
        {"unknown method and rate", [](auto&, auto&) {}, "bitcoin", 12,
            "Moyen de paiement inconnu de la plateforme FNE : bitcoin"},
        {"client faulty in a shop of Senegal",
            [](auto& facture, auto& shop) {
                facture.client.reset();
                shop->pays = "SN";
            },
            "cash", 18, "La facture normalisée électronique ne concerne que la Côte d'Ivoire (boutique en SN)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        invoice_service::InvoiceDetails facture = facture_of(11800);
        std::optional<records::Boutique> shop = plateau();
        // Each case edits its own copies of the invoice and the shop before the call.
        c.change(facture, shop);
        const core::Outcome<json> built =
            fne_service::construire_payload(facture, shop, c.method, c.rate, test_config(), "");
        EXPECT_FALSE(built.ok);
        EXPECT_EQ(built.message, c.message);
    }
}

TEST(FnePayload, ShopWithoutCountryCountsAsIvorian)
{
    records::Boutique shop = plateau();
    shop.pays.reset();
    // A rate of 0 avoids the rate lookup, so the call fails only if a shop with no country is
    // refused.
    EXPECT_TRUE(fne_service::construire_payload(facture_of(100), shop, "cash", 0, test_config(), "").ok);
}

TEST(FnePayload, PaymentMethodsMapOntoThePlatformList)
{
    // Matching ignores case, surrounding spaces and accents, and an empty method counts as cash;
    // all mobile wallets map to one platform value.
    const std::pair<std::string, std::string> cases[] = {{"orange_money", "mobile-money"}, {"", "cash"},
        {" Espèces ", "cash"}, {"ESPECES", "cash"}, {"wave", "mobile-money"}, {"moov", "mobile-money"},
        {"CHÈQUE", "check"}, {"card", "card"}, {"Virement bancaire", "transfer"}, {"a terme", "deferred"},
        {"crédit", "deferred"}};
    for (const auto& [method, platform] : cases) {
        SCOPED_TRACE(method);
        const core::Outcome<std::string> mapped = fne_service::moyen_de_paiement_fne(method);
        ASSERT_TRUE(mapped.ok) << mapped.message;
        EXPECT_EQ(*mapped.object, platform);
    }
    // An unmapped method fails with a message naming it as given.
    EXPECT_EQ(fne_service::moyen_de_paiement_fne("paypal").message,
        "Moyen de paiement inconnu de la plateforme FNE : paypal");
}

// ---- Certifying against a local platform.

namespace {

/// A database with a shop of Côte d'Ivoire declared on the platform, a complete client, a cashier with the drawer
/// open, and the platform running locally in test mode.
class FneServiceTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the local platform, the test database and the
    // session all exist before these initialisers add the shop, client and cashier.
    FneServiceTest()
        : m_shop(support::add_certifiable_shop().id), m_client(support::add_certifiable_client().id),
          m_cashier(support::create_user("caisse", "caissier", "motdepasse1", m_shop).id)
    {
        support::open_cash_session(m_cashier, m_shop);
    }

    // The deposit is passed through so a test can raise an invoice paid only by its deposit.
    records::Invoice raise(double total, double deposit = 0.0)
    {
        return support::raise_invoice(
            {.client_id = m_client, .boutique_id = m_shop, .estimated_cost = total, .deposit_amount = deposit});
    }

    // The answer stays in place for every later call until replaced, which is why one answer can
    // serve several certify calls.
    void answer(int status, std::string body) { m_local.answer(status, std::move(body)); }

    // The token here is an address, so it becomes the QR link, and balance_funds becomes the
    // stored balance.
    void answer_success(const std::string& reference = "2026-CI-000123")
    {
        answer(200, json{{"reference", reference}, {"ncc", "9876543A"}, {"token", "https://verif.fne.ci/" + reference},
                        {"warning", false}, {"balance_funds", 52000}}
                        .dump());
    }

    // A failed request records a test failure and returns a default certification so the test can
    // go on; the seller name is fixed.
    FneCertification certify(std::int64_t invoice_id, std::optional<double> rate = 18)
    {
        const core::Outcome<FneCertification> asked =
            fne_service::demander_certification(m_session, invoice_id, rate, "Moussa");
        EXPECT_TRUE(asked.ok) << asked.message;
        return asked.object.value_or(FneCertification{});
    }

    // Runs a scalar SQL query on the fixture's session, used to count stored certification rows.
    std::int64_t count(const std::string& sql) { return support::query_int(m_session, sql); }

    // Declared first because m_env and m_platform refer into it and must be bound after it exists.
    support::LocalFnePlatform m_local{API_KEY};
    support::FneEnvironment& m_env = m_local.env;
    FakeHttpServer& m_platform = m_local.server;
    support::TestDatabase m_database;
    db::Session m_session;
    std::int64_t m_shop;
    std::int64_t m_client;
    std::int64_t m_cashier;
};

} // namespace

TEST_F(FneServiceTest, SuccessStoresTheFiscalNumberAndSendsTheKeyOnlyAsBearer)
{
    support::CapturedLog log("orva.fne");
    answer_success();
    const records::Invoice invoice = raise(11800);
    const FneCertification done = certify(invoice.id);

    EXPECT_EQ(done.statut, "ok");
    EXPECT_EQ(done.mode, "test");
    // officielle() is false because the mode is test, not production.
    EXPECT_FALSE(done.officielle());
    EXPECT_EQ(done.reference_dgi, "2026-CI-000123");
    EXPECT_EQ(done.ncc, "9876543A");
    EXPECT_EQ(done.qr_url, "https://verif.fne.ci/2026-CI-000123");
    EXPECT_EQ(done.solde_fne, 52000);
    EXPECT_FALSE(done.alerte_stickers);
    EXPECT_FALSE(done.echec_reseau);
    // The raw answer of the platform is stored alongside the parsed fields.
    EXPECT_THAT(done.reponse.value_or(""), HasSubstr("\"reference\":\"2026-CI-000123\""));

    const std::vector<support::RecordedRequest> sent = m_platform.requests_to(SIGN_PATH);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + API_KEY);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_THAT(sent[0].body, Not(HasSubstr(API_KEY))) << "the key travels in the header only";
    EXPECT_THAT(sent[0].body, HasSubstr("\"clientCompanyName\":\"Koné Awa\"")) << "UTF-8 written as it is";
    const json body = json::parse(sent[0].body);
    // 11800 at 18 % gives 10000 without tax.
    EXPECT_EQ(body["items"][0]["amount"], 10000.0);
    EXPECT_EQ(body["paymentMethod"], "cash") << "nothing paid: cash";
    EXPECT_EQ(body["clientSellerName"], "Moussa");

    // The stored attempt is both the valid certification and the latest one for the invoice.
    const std::optional<FneCertification> valid = fne_service::certification_valide(m_session, invoice.id);
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->id, done.id);
    EXPECT_EQ(fne_service::derniere_certification(m_session, invoice.id)->id, done.id);
    EXPECT_THAT(log.text(), Not(HasSubstr(API_KEY)));
}

TEST_F(FneServiceTest, EachAnswerOfThePlatformBecomesAnAttempt)
{
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::string statut;
        std::string erreur;  // a part of it
        bool echec_reseau;
        std::string qr_url;
        std::optional<std::int64_t> solde;
        bool alerte;
    };
    // Statuses 500 and 503 count as network failures and 400 does not; a token that is not an
    // address is dropped from qr_url; balance_sticker gives the balance and warning sets the
    // sticker alert; an empty body is shown as "{}" in the error.
    const Case cases[] = {
        {"reference with a token that is no address", 200, R"({"reference": "R-1", "token": "abc123"})", "ok", "",
            false, "", std::nullopt, false},
        {"sticker warning and balance of stickers", 200,
            R"({"reference": "R-2", "token": "http://v/2", "warning": true, "balance_sticker": 40})", "ok", "",
            false, "http://v/2", 40, true},
        {"empty body", 200, "", "echec", "Réponse sans référence de facture : {}", false, "", std::nullopt, false},
        {"no reference", 200, R"({"message": "ok"})", "echec",
            "Réponse sans référence de facture : {\"message\":\"ok\"}", false, "", std::nullopt, false},
        {"signing failed", 500, R"({"detail": "error while signing invoice"})", "echec",
            "La plateforme n'a pas pu signer la facture. Cause la plus fréquente : stock de stickers épuisé (Gestion "
            "des stickers dans l'espace FNE). Réponse : {\"detail\": \"error while signing invoice\"}",
            true, "", std::nullopt, false},
        {"refusal", 400, R"({"detail": "pointOfSale inconnu"})", "echec",
            "Certification refusée (400) : {\"detail\": \"pointOfSale inconnu\"}", false, "", std::nullopt, false},
        {"platform down", 503, "Service Unavailable", "echec", "Certification refusée (503) : Service Unavailable",
            true, "", std::nullopt, false},
        {"not JSON", 200, "<html>", "echec", "Réponse FNE illisible : ", false, "", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        // Each case raises a fresh invoice, so no case sees an invoice already certified by an
        // earlier one.
        const FneCertification attempt = certify(raise(11800).id);
        EXPECT_EQ(attempt.statut, c.statut);
        // An empty expected part matches any text, so the successful cases do not constrain
        // erreur.
        EXPECT_THAT(attempt.erreur.value_or(""), HasSubstr(c.erreur));
        EXPECT_EQ(attempt.echec_reseau, c.echec_reseau);
        EXPECT_EQ(attempt.qr_url.value_or(""), c.qr_url);
        EXPECT_EQ(attempt.solde_fne, c.solde);
        EXPECT_EQ(attempt.alerte_stickers, c.alerte);
        // The stored attempt must match the returned one, failures included.
        const std::optional<FneCertification> stored =
            fne_service::derniere_certification(m_session, attempt.invoice_id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->statut, c.statut);
        EXPECT_EQ(stored->erreur, attempt.erreur);
    }
}

TEST_F(FneServiceTest, LowBalanceAndRefusalsAreLogged)
{
    support::CapturedLog log("orva.fne");
    // A balance of 800 is low enough to be logged as a warning while the certification still
    // succeeds.
    answer(200, R"({"reference": "R-9", "balance_funds": 800})");
    certify(raise(1000).id);
    EXPECT_TRUE(log.contains("FNE : solde faible (800 FCFA restants)."));

    answer(400, "refus");
    const records::Invoice refused = raise(1000);
    certify(refused.id);
    // The refusal log names the invoice by its reference and repeats the attempt's error.
    EXPECT_TRUE(log.contains("Certification FNE refusée (facture " + refused.reference +
        ") : Certification refusée (400) : refus"));
}

TEST_F(FneServiceTest, WithoutConfigurationNothingIsSentAndTheAttemptIsRecorded)
{
    struct Case {
        std::string name;
        std::string mode;
        std::string key;
        std::string base_url;
        std::string erreur;
    };
    // The third case pairs the production mode with the test platform's address, which turns the
    // feature off rather than certifying against the wrong platform.
    const Case cases[] = {
        {"mode off", "off", API_KEY, "", "Certification FNE non configurée sur cette instance."},
        {"no key", "test", "", "", "Clé API FNE absente : voir fne.json."},
        {"production aimed at the test platform", "production", API_KEY, "http://54.247.95.108/ws",
            "Certification FNE non configurée sur cette instance."},
    };
    // The platform would answer successfully, so the empty request list at the end shows the
    // refusals come before any call.
    answer_success();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Environment values carry over between cases: the second case keeps mode test with an
        // empty key, the third keeps the key from its own row.
        m_env.set("FNE_MODE", c.mode);
        m_env.set("FNE_API_KEY", c.key);
        if (!c.base_url.empty())
            m_env.set("FNE_BASE_URL", c.base_url);
        EXPECT_FALSE(fne_settings::fne_active());
        const FneCertification attempt = certify(raise(1000).id);
        EXPECT_EQ(attempt.statut, "echec");
        EXPECT_EQ(attempt.erreur, c.erreur);
        // Configuration failures are never network failures, so they are not retried.
        EXPECT_FALSE(attempt.echec_reseau);
    }
    EXPECT_TRUE(m_platform.requests().empty());
}

TEST_F(FneServiceTest, LastPaymentGivesTheMethodAndADepositAloneIsCash)
{
    answer_success();
    const records::Invoice mobile = raise(10000);
    // Two payments in order; only the last one, orange_money, decides the method sent.
    ASSERT_TRUE(invoice_service::add_payment(m_session, mobile.id, {.amount = 4000, .method = "cash"}, m_cashier).ok);
    ASSERT_TRUE(
        invoice_service::add_payment(m_session, mobile.id, {.amount = 6000, .method = "orange_money"}, m_cashier).ok);
    certify(mobile.id);
    // An invoice paid only by its deposit has no payment, and its method falls back to cash.
    certify(raise(10000, 3000).id);

    const std::vector<support::RecordedRequest> sent = m_platform.requests_to(SIGN_PATH);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(json::parse(sent[0].body)["paymentMethod"], "mobile-money");
    EXPECT_EQ(json::parse(sent[1].body)["paymentMethod"], "cash");
}

TEST_F(FneServiceTest, UnreachablePlatformIsANetworkFailure)
{
    m_env.set("FNE_BASE_URL", "http://127.0.0.1:9/ws");  // the discard port: nothing listens
    const FneCertification attempt = certify(raise(1000).id);
    EXPECT_EQ(attempt.statut, "echec");
    EXPECT_THAT(attempt.erreur.value_or(""), HasSubstr("Plateforme FNE injoignable : "));
    EXPECT_TRUE(attempt.echec_reseau);
}

TEST(FneClient, CallIsBoundedAndATimeOutIsANetworkFailure)
{
    // Without change a call may wait up to twenty seconds.
    EXPECT_EQ(outside::fne_http_settings("http://x/ws").timeout, std::chrono::seconds(20));

    FakeHttpServer hanging;
    hanging.answer("POST", "/ws/sign", FakeResponse{.body = R"({"reference": "late"})",
                                           .delay = std::chrono::milliseconds(1500)});
    outside::HttpSettings settings = outside::fne_http_settings(hanging.base_url() + "/ws");
    // 200 ms is far below the server's 1500 ms delay, so the call must give up before the answer
    // comes.
    settings.timeout = std::chrono::milliseconds(200);
    // The client is called directly, without the service, so only its own handling of the timeout
    // is checked.
    const outside::FneAnswer answer = outside::sign_invoice(settings, "/sign", API_KEY, json::object());
    EXPECT_FALSE(answer.body);
    EXPECT_THAT(answer.erreur, HasSubstr("Plateforme FNE injoignable : "));
    EXPECT_TRUE(answer.echec_reseau);
}

TEST(FneClient, ServerCertificateIsChecked)
{
    // An HTTPS fake server with a certificate that no default trust store accepts.
    FakeHttpServer self_signed(support::Transport::Https);
    self_signed.answer("POST", "/ws/sign", FakeResponse{.body = R"({"reference": "R"})"});
    const outside::FneAnswer refused =
        outside::sign_invoice(outside::fne_http_settings(self_signed.base_url() + "/ws"), "/sign", API_KEY, {});
    EXPECT_FALSE(refused.body);
    EXPECT_THAT(refused.erreur, HasSubstr("certificat refusé"));
    EXPECT_TRUE(self_signed.requests().empty()) << "nothing reaches a server whose certificate fails";

    outside::HttpSettings trusting = outside::fne_http_settings(self_signed.base_url() + "/ws");
    // Pointing ca_file at the server's own certificate makes the same call succeed, which shows
    // the refusal came from the certificate check.
    trusting.ca_file = self_signed.certificate_file();
    EXPECT_TRUE(outside::sign_invoice(trusting, "/sign", API_KEY, {}).body);
}

// ---- One request at a time, never twice.

TEST_F(FneServiceTest, SimultaneousRequestsSendTheInvoiceOnce)
{
    // arrived tells the test that the first request is inside the platform; release lets the
    // platform answer.
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The handler blocks until release is set, holding the first certification in flight.
    m_platform.answer("POST", SIGN_PATH, [&arrived, released](const support::RecordedRequest&) {
        arrived.set_value();
        released.wait();
        return FakeResponse{.body = R"({"reference": "UNIQUE-1"})"};
    });
    const records::Invoice invoice = raise(11800);

    // The first request runs on its own thread with its own session, as two users would.
    std::future<core::Outcome<FneCertification>> first = std::async(std::launch::async, [&invoice] {
        db::Session session;
        return fne_service::demander_certification(session, invoice.id, 18, "A");
    });
    // Waiting here guarantees the second request starts while the first is still being signed.
    arrived.get_future().wait();
    // The release comes only after this call returns, so it must refuse at once rather than wait,
    // or the test would hang.
    const core::Outcome<FneCertification> second = fne_service::demander_certification(m_session, invoice.id, 18, "B");
    release.set_value();

    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.message, fne_service::DEJA_EN_COURS);
    const core::Outcome<FneCertification> done = first.get();
    ASSERT_TRUE(done.ok);
    EXPECT_EQ(done.object->statut, "ok");

    // Once the first succeeds, a new request is refused with the DGI reference of the stored
    // certification.
    const core::Outcome<FneCertification> after = fne_service::demander_certification(m_session, invoice.id, 18, "B");
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.message, "Facture déjà certifiée (UNIQUE-1).");
    EXPECT_EQ(m_platform.requests_to(SIGN_PATH).size(), 1U);
    // Neither the refused request nor the later one stores a row, so one call gives one row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fne_certifications"), 1);
}

// ---- Automatic retries.

TEST(FneRetry, DelayDoublesFromAQuarterOfAnHourUpToADay)
{
    using std::chrono::minutes;
    // The delay is 15 minutes doubled for each failure after the first, capped at 1440: 7 failures
    // give 15 × 64 = 960, 8 would give 1920 and are capped, as is any higher count.
    const std::pair<int, minutes> cases[] = {{1, minutes(15)}, {2, minutes(30)}, {3, minutes(60)},
        {7, minutes(960)}, {8, minutes(1440)}, {60, minutes(1440)}};
    for (const auto& [failures, delay] : cases) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(fne_service::delai_relance(failures), delay);
    }
}

TEST_F(FneServiceTest, NetworkFailureIsRetriedUntilThePlatformAnswers)
{
    using std::chrono::minutes;
    // 503 is a network failure, so the attempt is queued for a retry.
    answer(503, "maintenance");
    const records::Invoice invoice = raise(11800);
    // Rate 9 rather than the default 18, to check that the retry reuses it.
    const FneCertification first = certify(invoice.id, 9);
    ASSERT_TRUE(first.echec_reseau);

    std::vector<fne_service::RelanceEnAttente> pending = fne_service::relances_en_attente(m_session);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].invoice_id, invoice.id);
    EXPECT_EQ(pending[0].echecs, 1);
    // One failure gives a 15 minute wait from the time of the attempt.
    EXPECT_EQ(pending[0].prochaine, first.created_at + minutes(15));
    EXPECT_EQ(pending[0].taux_taxe, 9);
    EXPECT_EQ(pending[0].vendeur, "Moussa");

    // Ten minutes is before the 15 minute due time, so nothing is sent.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, first.created_at + minutes(10)), 0) << "not yet due";
    EXPECT_EQ(fne_service::relancer_certifications(m_session, first.created_at + minutes(16)), 1);
    pending = fne_service::relances_en_attente(m_session);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].echecs, 2) << "still down: the wait doubles";
    const FneCertification second = *fne_service::derniere_certification(m_session, invoice.id);
    // Each retry stores a new attempt, and the next due time counts from that attempt, not from
    // the first.
    EXPECT_EQ(pending[0].prochaine, second.created_at + minutes(30));

    answer(200, R"({"reference": "RETRY-OK"})");
    // 31 minutes is past the 30 minute wait of the second failure.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, second.created_at + minutes(31)), 1);
    EXPECT_TRUE(fne_service::relances_en_attente(m_session).empty());
    EXPECT_EQ(fne_service::certification_valide(m_session, invoice.id)->reference_dgi, "RETRY-OK");

    const std::vector<support::RecordedRequest> sent = m_platform.requests_to(SIGN_PATH);
    ASSERT_EQ(sent.size(), 3U);
    // TVAB is the code for 9 %, the rate of the first request.
    EXPECT_EQ(json::parse(sent[2].body)["items"][0]["taxes"], json::array({"TVAB"})) << "the rate first asked";
    EXPECT_EQ(json::parse(sent[2].body)["clientSellerName"], "Moussa");

    // Each retry writes an audit entry, listed newest first: the success, then the failed retry.
    const std::vector<records::AuditLog> journal = audit::list_logs(m_session, {.action_prefix = "invoice.fne_retry"});
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[0].entity_id, invoice.id);
    EXPECT_THAT(journal[0].details.value_or(""), HasSubstr("\"reference_dgi\": \"RETRY-OK\""));
    EXPECT_THAT(journal[1].details.value_or(""), HasSubstr("\"statut\": \"echec\""));
    // Once certified, the invoice leaves the queue, so even a day later nothing is due.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, second.created_at + minutes(24 * 60)), 0);
}

TEST_F(FneServiceTest, RetriesStopAtARefusalACancellationOrWhileTheFeatureIsOff)
{
    using std::chrono::hours;
    // 500 is a network failure, so all three invoices are queued.
    answer(500, "down");
    const records::Invoice refused = raise(1000);
    const records::Invoice cancelled = raise(2000);
    const records::Invoice waiting = raise(3000);
    for (const records::Invoice& invoice : {refused, cancelled, waiting})
        certify(invoice.id);
    ASSERT_TRUE(invoice_service::cancel_invoice(m_session, cancelled.id, std::nullopt).ok);
    // Cancelling removes an invoice from the queue, even though its attempt failed on the network.
    ASSERT_EQ(fne_service::relances_en_attente(m_session).size(), 2U) << "a cancelled invoice is never sent";

    m_env.set("FNE_MODE", "off");
    // Two hours puts both remaining invoices past their first delay.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, core::now_utc() + hours(2)), 0);
    // Three calls are the initial ones; the switched-off round made none.
    EXPECT_EQ(m_platform.requests_to(SIGN_PATH).size(), 3U) << "the feature off calls nothing";

    m_env.set("FNE_MODE", "test");
    answer(400, "NCC invalide");
    // The count is of invoices retried, not of successes: both are sent and both refused.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, core::now_utc() + hours(2)), 2);
    EXPECT_TRUE(fne_service::relances_en_attente(m_session).empty()) << "a business refusal ends the retries";
    // A refused invoice is no longer queued, so even two days later nothing is sent.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, core::now_utc() + hours(48)), 0);
}

TEST_F(FneServiceTest, RetryJobIsScheduledEveryQuarterOfAnHour)
{
    // The retry job is found among the server's scheduled jobs by its id.
    const std::vector<server::ScheduledJob> jobs = server::scheduled_jobs();
    const auto job = std::find_if(jobs.begin(), jobs.end(), [](const auto& j) { return j.id == "fne_retry"; });
    ASSERT_NE(job, jobs.end());
    EXPECT_EQ(job->every, std::chrono::minutes(15));

    answer(503, "down");
    certify(raise(1000).id);
    job->work();  // nothing due yet: the first retry comes a quarter of an hour after the failure
    EXPECT_EQ(m_platform.requests_to(SIGN_PATH).size(), 1U);
}

TEST_F(FneServiceTest, RoundStopsAtTheFirstNetworkFailure)
{
    using std::chrono::hours;
    // Both invoices fail on the network and are queued.
    answer(503, "down");
    const records::Invoice first = raise(1000);
    const records::Invoice second = raise(2000);
    certify(first.id);
    certify(second.id);

    // The first retry fails on the network again and the round stops there, so only one invoice is
    // counted.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, core::now_utc() + hours(1)), 1);
    EXPECT_EQ(m_platform.requests_to(SIGN_PATH).size(), 3U) << "one call while the platform is down";
    const std::vector<fne_service::RelanceEnAttente> pending = fne_service::relances_en_attente(m_session);
    ASSERT_EQ(pending.size(), 2U);
    // The retried invoice now has two failures; the other keeps its single failure.
    EXPECT_EQ(pending[0].echecs, 2);
    EXPECT_EQ(pending[1].echecs, 1) << "left for the next round";

    answer(200, R"({"reference": "BACK"})");
    // With the platform back, both queued invoices are retried and certified in one round.
    EXPECT_EQ(fne_service::relancer_certifications(m_session, core::now_utc() + hours(2)), 2);
    EXPECT_TRUE(fne_service::relances_en_attente(m_session).empty());
}
