#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "outside/orvasms_client.h"
#include "outside/termii_client.h"
#include "outside/twilio_client.h"
#include "support/fake_http_server.h"
#include "support/message_providers.h"

// The three message providers against local fake servers speaking their protocols: the exact request each one
// receives, and how each answer becomes a result.
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using outside::Channel;
using outside::SendResult;
using support::FakeHttpServer;
using support::FakeResponse;
using support::RecordedRequest;

namespace {

constexpr const char* TOKEN = "tok-1234567890-wxyz";
constexpr const char* TERMII_KEY = support::TEST_TERMII_KEY;
constexpr const char* TWILIO_SID = support::TEST_TWILIO_SID;
constexpr const char* TWILIO_TOKEN = "authtoken0123456789abcdefSECRET";

/// A port on which nothing listens: a server's, once it has stopped.
std::string closed_address()
{
    const FakeHttpServer server;
    return server.base_url();
}

outside::OrvaSmsConfig gateway_at(const std::string& base_url, int timeout = 5)
{
    return outside::OrvaSmsConfig{.base_url = base_url, .token = TOKEN, .timeout = timeout};
}

outside::TermiiConfig termii_at(const std::string& base_url)
{
    return outside::TermiiConfig{.api_key = TERMII_KEY, .sender_sms = "ORVA", .sender_whatsapp = "2250700000001",
        .channel_sms = "dnd", .base_url = base_url + "/"};
}

outside::TwilioConfig twilio_at(const std::string& api_url)
{
    return outside::TwilioConfig{.account_sid = TWILIO_SID, .auth_token = TWILIO_TOKEN, .from_sms = "+15005550006",
        .from_whatsapp = "+14155238886", .api_url = api_url};
}

/// The form fields of an urlencoded body, decoded.
json form_fields(const std::string& body)
{
    json fields = json::object();
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string value;
        for (std::size_t i = equals + 1; i < pair.size(); ++i) {
            if (pair[i] == '%') {
                value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += pair[i] == '+' ? ' ' : pair[i];
            }
        }
        fields[pair.substr(0, equals)] = value;
        start = end + 1;
    }
    return fields;
}

/// The result says nothing of the secrets.
void expect_no_secret(const std::string& text)
{
    for (const char* secret : {TOKEN, TERMII_KEY, TWILIO_TOKEN})
        EXPECT_THAT(text, Not(HasSubstr(secret)));
}

} // namespace

// ---- ORVA SMS gateway.

TEST(MessageProviders, GatewayPostsTheSmsWithTokenAndBrowserUserAgent)
{
    FakeHttpServer console;
    console.answer("POST", "/api/envoi", FakeResponse{.body = R"({"ok": true, "id": 42})"});

    const SendResult result =
        outside::send_orvasms(gateway_at(console.base_url()), "+2250701020304", "Reparation prete", Channel::Sms);

    EXPECT_TRUE(result.success) << result.error;
    EXPECT_EQ(result.provider_id, "orvasms:42");
    const std::vector<RecordedRequest> requests = console.requests();
    ASSERT_EQ(requests.size(), 1U);
    const RecordedRequest& sent = requests.front();
    EXPECT_EQ(sent.header("x-orva-token"), TOKEN);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("user-agent"), std::string(outside::ORVASMS_USER_AGENT));
    EXPECT_EQ(json::parse(sent.body),
        json::parse(R"({"numero": "+2250701020304", "texte": "Reparation prete", "source": "ORVA Rivovod"})"));
}

TEST(MessageProviders, GatewayTurnsEachAnswerIntoItsResult)
{
    struct Case {
        const char* name;
        FakeResponse answer;
        const char* error;
    };
    const Case cases[] = {
        {"refused by the console", {.body = R"({"ok": false, "erreur": "téléphone non appairé"})"},
            "ORVA SMS : téléphone non appairé"},
        {"refusal without reason", {.body = R"({"ok": false})"}, R"(ORVA SMS : {"ok": false})"},
        {"HTTP error with JSON", {.status = 403, .body = R"({"erreur": "jeton invalide"})"},
            "ORVA SMS HTTP 403 : jeton invalide"},
        {"HTTP error with text", {.status = 500, .body = std::string(300, 'x'), .content_type = "text/plain"},
            "ORVA SMS HTTP 500 : "},
        {"unreadable answer", {.body = "<html>", .content_type = "text/html"},
            "Console ORVA SMS injoignable (réponse illisible). Vérifiez qu'elle tourne et que le téléphone est "
            "appairé."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer console;
        console.answer("POST", "/api/envoi", c.answer);
        const SendResult result = outside::send_orvasms(gateway_at(console.base_url()), "+1", "t", Channel::Sms);
        EXPECT_FALSE(result.success);
        EXPECT_THAT(result.error, HasSubstr(c.error));
        expect_no_secret(result.error);
    }
}

TEST(MessageProviders, GatewayNamesTheKindOfFailureWhenTheConsoleDoesNotAnswer)
{
    FakeHttpServer slow;
    slow.answer("POST", "/api/envoi", FakeResponse{.body = R"({"ok": true})", .delay = 2500ms});
    EXPECT_EQ(outside::send_orvasms(gateway_at(slow.base_url(), 1), "+1", "t", Channel::Sms).error,
        "Console ORVA SMS injoignable (délai dépassé). Vérifiez qu'elle tourne et que le téléphone est appairé.");
    EXPECT_EQ(outside::send_orvasms(gateway_at(closed_address()), "+1", "t", Channel::Sms).error,
        "Console ORVA SMS injoignable (connexion impossible). Vérifiez qu'elle tourne et que le téléphone est "
        "appairé.");
}

TEST(MessageProviders, GatewayRefusesWhatsAppAndMissingSettingsWithoutCalling)
{
    FakeHttpServer console;
    EXPECT_EQ(outside::send_orvasms(gateway_at(console.base_url()), "+1", "t", Channel::WhatsApp).error,
        "La passerelle ORVA SMS n'envoie que des SMS (le WhatsApp passe par Termii).");
    EXPECT_EQ(outside::send_orvasms(outside::OrvaSmsConfig{.token = TOKEN}, "+1", "t", Channel::Sms).error,
        "Passerelle ORVA SMS non configurée. Allez dans Paramètres → ORVA SMS.");
    EXPECT_EQ(outside::test_orvasms(outside::OrvaSmsConfig{.base_url = console.base_url()}).message,
        "Adresse ou jeton ORVA SMS manquant");
    EXPECT_TRUE(console.requests().empty());
}

TEST(MessageProviders, GatewayConnectionTestAsksForMessageZero)
{
    struct Case {
        int status;
        bool ok;
        const char* message;
    };
    constexpr Case cases[] = {
        {404, true, "Connexion réussie — console ORVA SMS joignable"},
        {200, true, "Connexion réussie — console ORVA SMS joignable"},
        {401, false, "Jeton refusé. Régénérez-le dans ORVA SMS → Paramètres → Notifications."},
        {500, false, "Échec HTTP 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakeHttpServer console;
        console.answer("GET", "/api/envoi/0", FakeResponse{.status = c.status, .body = "{}"});
        const core::Outcome<> outcome = outside::test_orvasms(gateway_at(console.base_url()));
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.message, c.message);
        ASSERT_EQ(console.requests().size(), 1U);
        EXPECT_EQ(console.requests().front().header("x-orva-token"), TOKEN);
        EXPECT_EQ(console.requests().front().header("user-agent"), std::string(outside::ORVASMS_USER_AGENT));
    }
    EXPECT_EQ(outside::test_orvasms(gateway_at(closed_address())).message,
        "Console ORVA SMS injoignable (connexion impossible). Vérifiez qu'elle tourne et que le PC est sur le même "
        "réseau.");
}

// ---- Termii.

TEST(MessageProviders, TermiiSendsSmsOnTheRouteAndWhatsAppOnItsOwn)
{
    FakeHttpServer termii;
    termii.answer("POST", "/api/sms/send", FakeResponse{.body = R"({"message_id": "9122821270554876574"})"});
    const SendResult sms = outside::send_termii(termii_at(termii.base_url()), "+2250701020304", "Prête", Channel::Sms);
    const SendResult whatsapp =
        outside::send_termii(termii_at(termii.base_url()), "+2250701020304", "Prête", Channel::WhatsApp);

    EXPECT_TRUE(sms.success);
    EXPECT_EQ(sms.provider_id, "9122821270554876574");
    EXPECT_TRUE(whatsapp.success);
    const auto requests = termii.requests_to("/api/sms/send");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(json::parse(requests[0].body), json({{"api_key", TERMII_KEY}, {"to", "2250701020304"},
        {"from", "ORVA"}, {"sms", "Prête"}, {"type", "plain"}, {"channel", "dnd"}}));
    EXPECT_EQ(json::parse(requests[1].body), json({{"api_key", TERMII_KEY}, {"to", "2250701020304"},
        {"from", "2250700000001"}, {"sms", "Prête"}, {"type", "plain"}, {"channel", "whatsapp"}}));
}

TEST(MessageProviders, TermiiTurnsEachAnswerIntoItsResult)
{
    struct Case {
        const char* name;
        FakeResponse answer;
        bool success;
        const char* error;
    };
    const Case cases[] = {
        {"code ok without id", {.body = R"({"code": "OK", "message": "Successfully Sent"})"}, true, ""},
        {"refusal with message", {.body = R"({"code": "error", "message": "Insufficient balance"})"}, false,
            "Termii : Insufficient balance"},
        {"refusal without message", {.body = R"({"code": "error"})"}, false, R"(Termii : {"code": "error"})"},
        {"HTTP error", {.status = 401, .body = R"({"message": "Unauthorized"})"}, false,
            R"(Termii HTTP 401 : {"message": "Unauthorized"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer termii;
        termii.answer("POST", "/api/sms/send", c.answer);
        const SendResult result = outside::send_termii(termii_at(termii.base_url()), "+1", "t", Channel::Sms);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.error, c.error);
        EXPECT_FALSE(result.provider_id);
    }
}

TEST(MessageProviders, TermiiRefusesMissingKeyOrSenderWithoutCalling)
{
    FakeHttpServer termii;
    outside::TermiiConfig no_whatsapp = termii_at(termii.base_url());
    no_whatsapp.sender_whatsapp.clear();
    EXPECT_EQ(outside::send_termii(no_whatsapp, "+1", "t", Channel::WhatsApp).error,
        "Émetteur Termii non configuré pour whatsapp. Renseignez-le dans Paramètres → Termii.");
    EXPECT_EQ(outside::send_termii(outside::TermiiConfig{.base_url = termii.base_url()}, "+1", "t", Channel::Sms).error,
        "Termii non configuré. Allez dans Paramètres → Termii pour activer les notifications.");
    EXPECT_EQ(outside::test_termii(outside::TermiiConfig{.base_url = termii.base_url()}).message,
        "Clé API Termii manquante");
    EXPECT_TRUE(termii.requests().empty());
}

TEST(MessageProviders, TermiiConnectionTestReadsTheBalance)
{
    struct Case {
        const char* name;
        FakeResponse answer;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"balance and currency", {.body = R"({"user": "Atelier", "balance": 1520.5, "currency": "NGN"})"}, true,
            "Connexion réussie — solde 1520.5 NGN"},
        {"balance alone", {.body = R"({"balance": "30"})"}, true, "Connexion réussie — solde 30"},
        {"no balance", {.body = R"({"status": "ok"})"}, false, R"(Réponse inattendue de Termii : {"status": "ok"})"},
        {"HTTP error", {.status = 401, .body = "Unauthorized", .content_type = "text/plain"}, false,
            "Échec HTTP 401 : Unauthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer termii;
        termii.answer("GET", "/api/get-balance", c.answer);
        const core::Outcome<> outcome = outside::test_termii(termii_at(termii.base_url()));
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.message, c.message);
        ASSERT_EQ(termii.requests().size(), 1U);
        EXPECT_EQ(termii.requests().front().target, std::string("/api/get-balance?api_key=") + TERMII_KEY);
    }
}

TEST(MessageProviders, TermiiChecksTheServersCertificate)
{
    FakeHttpServer termii(support::Transport::Https);
    termii.answer("POST", "/api/sms/send", FakeResponse{.body = R"({"message_id": "1"})"});
    const SendResult result = outside::send_termii(termii_at(termii.base_url()), "+1", "t", Channel::Sms);
    EXPECT_FALSE(result.success);
    EXPECT_THAT(result.error, HasSubstr("Termii injoignable (certificat refusé)"));
    EXPECT_THAT(outside::test_termii(termii_at(termii.base_url())).message, HasSubstr("Échec : certificat refusé"));
    expect_no_secret(result.error);
}

// ---- Twilio.

TEST(MessageProviders, TwilioCreatesMessagesWithBasicAuthentication)
{
    FakeHttpServer twilio;
    const std::string messages = std::string("/2010-04-01/Accounts/") + TWILIO_SID + "/Messages.json";
    twilio.answer("POST", messages, FakeResponse{.status = 201, .body = R"({"sid": "SM0123", "status": "queued"})"});

    const SendResult sms = outside::send_twilio(twilio_at(twilio.base_url()), "+2250701020304", "Prête", Channel::Sms);
    const SendResult whatsapp =
        outside::send_twilio(twilio_at(twilio.base_url()), "+2250701020304", "Prête", Channel::WhatsApp);

    EXPECT_EQ(sms.provider_id, "SM0123");
    EXPECT_TRUE(whatsapp.success);
    const auto requests = twilio.requests_to(messages);
    ASSERT_EQ(requests.size(), 2U);
    // base64 of "AC0123456789abcdef0123456789abcdef:authtoken0123456789abcdefSECRET", as any client computes it.
    EXPECT_EQ(requests[0].header("authorization"),
        "Basic QUMwMTIzNDU2Nzg5YWJjZGVmMDEyMzQ1Njc4OWFiY2RlZjphdXRodG9rZW4wMTIzNDU2Nzg5YWJjZGVmU0VDUkVU");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(form_fields(requests[0].body), json({{"To", "+2250701020304"}, {"From", "+15005550006"},
        {"Body", "Prête"}}));
    EXPECT_EQ(form_fields(requests[1].body), json({{"To", "whatsapp:+2250701020304"},
        {"From", "whatsapp:+14155238886"}, {"Body", "Prête"}}));
}

TEST(MessageProviders, TwilioReportsTwiliosRefusalWithoutTheToken)
{
    FakeHttpServer twilio;
    twilio.answer("POST", std::string("/2010-04-01/Accounts/") + TWILIO_SID + "/Messages.json",
        FakeResponse{.status = 400,
            .body = R"({"code": 21211, "message": "The 'To' number +1 is not a valid phone number.", "status": 400})"});
    const SendResult result = outside::send_twilio(twilio_at(twilio.base_url()), "+1", "t", Channel::Sms);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "Twilio : HTTP 400 The 'To' number +1 is not a valid phone number.");

    outside::TwilioConfig no_sender = twilio_at(twilio.base_url());
    no_sender.from_whatsapp.clear();
    EXPECT_EQ(outside::send_twilio(no_sender, "+1", "t", Channel::WhatsApp).error,
        "Numéro émetteur Twilio non configuré pour whatsapp. Renseignez-le dans Paramètres → Twilio.");
    EXPECT_EQ(outside::send_twilio(outside::TwilioConfig{.account_sid = TWILIO_SID}, "+1", "t", Channel::Sms).error,
        "Twilio non configuré. Allez dans Paramètres → Twilio pour activer les notifications.");
    EXPECT_EQ(twilio.requests().size(), 1U);
}

TEST(MessageProviders, TwilioConnectionTestFetchesTheAccount)
{
    FakeHttpServer twilio;
    const std::string account = std::string("/2010-04-01/Accounts/") + TWILIO_SID + ".json";
    twilio.answer("GET", account, FakeResponse{.body = R"({"friendly_name": "Atelier Kadrix", "status": "active"})"});
    const core::Outcome<> outcome = outside::test_twilio(twilio_at(twilio.base_url()));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "Connexion réussie — compte « Atelier Kadrix » (active)");
    ASSERT_EQ(twilio.requests_to(account).size(), 1U);
    EXPECT_THAT(twilio.requests_to(account).front().header("authorization").value_or(""), HasSubstr("Basic "));

    twilio.answer("GET", account, FakeResponse{.status = 401, .body = R"({"code": 20003, "message": "Authenticate"})"});
    EXPECT_EQ(outside::test_twilio(twilio_at(twilio.base_url())).message, "Échec : HTTP 401 Authenticate");
    EXPECT_EQ(outside::test_twilio(outside::TwilioConfig{.account_sid = TWILIO_SID}).message,
        "Account SID ou Auth Token manquant");
}
