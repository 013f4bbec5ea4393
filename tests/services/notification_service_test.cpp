/*
 * Tests the notification service: which provider is picked for each channel, the fallbacks between
 * providers and from WhatsApp to SMS, and the `notification_logs` row written for each attempt.
 * The fixture points the Termii, gateway and Twilio settings at fake HTTP servers that answer with
 * success by default. A test then sends through `send`, which opens its own session, and checks
 * the returned log, the rows read back by `logs()` and the requests the fakes received. The last
 * tests build shops, clients and repairs, to check how a repair resolves its phone number and how
 * status messages are worded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/session.h"
#include "records/notification.h"
#include "services/boutique_service.h"
#include "services/messaging_settings.h"
#include "services/notification_service.h"
#include "services/repair_service.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/fake_http_server.h"
#include "support/message_providers.h"
#include "support/temp_dir.h"
#include "support/workshop_rows.h"

using ::testing::HasSubstr;
using json = nlohmann::ordered_json;
using notification_service::Notification;
using notification_service::Provider;
using outside::Channel;
using records::NotificationLog;
using support::FakeHttpServer;
using support::FakeResponse;

namespace {

// Shared credentials that pass the save checks. The Twilio SID is also part of the fake Twilio
// route.
constexpr const char* TERMII_KEY = support::TEST_TERMII_KEY;
constexpr const char* TWILIO_SID = support::TEST_TWILIO_SID;

/// A fresh workshop, no provider configured, and fake providers ready to be pointed at.
class NotificationService : public ::testing::Test {
protected:
    // Registers a successful canned answer on each fake. A test that needs a failure replaces the
    // answer. The Twilio route contains the test SID, so only requests made with that account
    // match it.
    NotificationService()
    {
        m_termii.answer("POST", "/api/sms/send", FakeResponse{.body = R"({"message_id": "T-1"})"});
        m_console.answer("POST", "/api/envoi", FakeResponse{.body = R"({"ok": true, "id": 7})"});
        m_twilio.answer("POST", std::string("/2010-04-01/Accounts/") + TWILIO_SID + "/Messages.json",
            FakeResponse{.status = 201, .body = R"({"sid": "SM-1"})"});
    }

    void set_env(const char* name, const char* value) { m_environment.set(name, value); }

    // Saves Termii pointed at its fake. Pass an empty WhatsApp sender to make Termii refuse
    // WhatsApp. A fatal `ASSERT_TRUE` here only leaves this helper, and the test goes on.
    void configure_termii(const std::string& sender_whatsapp = "2250700000001")
    {
        ASSERT_TRUE(messaging_settings::save_termii({.api_key = TERMII_KEY, .sender_sms = "ORVA",
            .sender_whatsapp = sender_whatsapp, .base_url = m_termii.base_url()}).ok);
    }

    // Saves the gateway with a fixed token at the given address, which may be the fake console or
    // a closed address.
    void configure_gateway(const std::string& base_url)
    {
        ASSERT_TRUE(messaging_settings::save_orvasms({.base_url = base_url, .token = "tok-0001"}).ok);
    }

    // The Twilio address comes from the variable, not from the save, so it has to be set for the
    // sends to reach the fake.
    void configure_twilio()
    {
        set_env("TWILIO_BASE_URL", m_twilio.base_url().c_str());
        ASSERT_TRUE(messaging_settings::save_twilio({.account_sid = TWILIO_SID,
            .auth_token = "authtoken0123456789abcdef", .from_sms = "+15005550006",
            .from_whatsapp = "+14155238886"}).ok);
    }

    // Reads every log row in insertion order. NULL columns stay empty optionals, so tests can
    // check with `EXPECT_FALSE` that a field is absent.
    static std::vector<NotificationLog> logs()
    {
        db::Session session;
        SQLite::Statement query = session.prepare(
            "SELECT channel, phone, message, success, error, provider_id, repair_id, client_id FROM notification_logs "
            "ORDER BY id");
        std::vector<NotificationLog> rows;
        while (query.executeStep()) {
            // `success` is stored as an integer, so any nonzero value is read as true.
            NotificationLog log{.channel = query.getColumn(0).getString(), .success = query.getColumn(3).getInt() != 0};
            // Pairs each column index with a pointer to the matching optional string member, so
            // the four text columns share one NULL check.
            for (const auto& [column, field] : {std::pair{1, &NotificationLog::phone},
                     std::pair{2, &NotificationLog::message}, std::pair{4, &NotificationLog::error},
                     std::pair{5, &NotificationLog::provider_id}})
                if (!query.getColumn(column).isNull())
                    log.*field = query.getColumn(column).getString();
            if (!query.getColumn(6).isNull())
                log.repair_id = query.getColumn(6).getInt64();
            if (!query.getColumn(7).isNull())
                log.client_id = query.getColumn(7).getInt64();
            rows.push_back(std::move(log));
        }
        return rows;
    }

    // Opens a new session for each send, so the rows it writes can be read by the separate session
    // in `logs()`.
    static NotificationLog send(const Notification& notification)
    {
        db::Session session;
        return notification_service::send_notification(session, notification);
    }

    // The server is destroyed when the function returns. The address it gave then stands for a
    // gateway that cannot be reached.
    static std::string closed_address()
    {
        const FakeHttpServer server;
        return server.base_url();
    }

    support::MessageEnvironment m_environment;
    support::TestDatabase m_database;
    FakeHttpServer m_termii;
    FakeHttpServer m_console;
    FakeHttpServer m_twilio;
};

} // namespace

// With nothing configured the choice is None. With Twilio alone, WhatsApp goes to Twilio. Once
// Termii is added it takes SMS, and then the gateway takes SMS, while WhatsApp stays with Termii.
TEST_F(NotificationService, ChoosesAmongTheConfiguredProviders)
{
    EXPECT_EQ(notification_service::choose_provider(Channel::Sms), Provider::None);
    configure_twilio();
    EXPECT_EQ(notification_service::choose_provider(Channel::WhatsApp), Provider::Twilio);
    configure_termii();
    EXPECT_EQ(notification_service::choose_provider(Channel::Sms), Provider::Termii);
    configure_gateway(m_console.base_url());
    EXPECT_EQ(notification_service::choose_provider(Channel::Sms), Provider::OrvaSms);
    EXPECT_EQ(notification_service::choose_provider(Channel::WhatsApp), Provider::Termii);
    EXPECT_EQ(notification_service::provider_key(Provider::OrvaSms), "orva_sms");
    EXPECT_EQ(notification_service::provider_key(Provider::None), "none");
}

// When the gateway cannot be reached, the same SMS is handed to Termii. Only the successful
// attempt is logged, and the fallback is reported in the application log.
TEST_F(NotificationService, GatewayDownHandsTheSmsToTermii)
{
    const support::CapturedLog application_log("orva.notifications");
    configure_gateway(closed_address());
    configure_termii();

    const NotificationLog last = send({.phone = "0701020304", .message = "Prêt", .channel = "sms"});

    EXPECT_TRUE(last.success);
    EXPECT_EQ(last.provider_id, "T-1");
    ASSERT_EQ(logs().size(), 1U);
    EXPECT_EQ(logs()[0].channel, "sms");
    EXPECT_THAT(application_log.text(),
        HasSubstr("Passerelle ORVA SMS indisponible, repli fournisseur : Console ORVA SMS injoignable"));
}

// The gateway answers 200 with `ok: false`, and with no other provider to fall back on, its
// "erreur" text becomes the log's error. The uppercase "SMS" channel is accepted, and the SMS text
// loses its accent.
TEST_F(NotificationService, GatewayFailureStandsWhenNoOtherProviderIsConfigured)
{
    configure_gateway(m_console.base_url());
    m_console.answer("POST", "/api/envoi", FakeResponse{.body = R"({"ok": false, "erreur": "SIM absente"})"});
    const NotificationLog last = send({.phone = "0701020304", .message = "Prêt", .channel = "SMS"});
    EXPECT_FALSE(last.success);
    EXPECT_EQ(last.error, "ORVA SMS : SIM absente");
    EXPECT_EQ(json::parse(m_console.requests().front().body)["texte"], "Pret");
}

// Termii is chosen for WhatsApp and refuses it for lack of a sender, and Twilio is never tried.
// The fallback SMS then goes to Termii and succeeds. Two rows are written, and the returned log is
// the SMS one.
TEST_F(NotificationService, FailedWhatsAppIsSentAgainAsSms)
{
    configure_termii("");  // no WhatsApp sender: WhatsApp fails at Termii, without trying Twilio
    configure_twilio();

    const NotificationLog last = send({.phone = "0701020304", .message = "Réparation prête", .channel = "WhatsApp"});

    EXPECT_TRUE(last.success);
    EXPECT_EQ(last.channel, "sms");
    const std::vector<NotificationLog> rows = logs();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].channel, "whatsapp");
    EXPECT_FALSE(rows[0].success);
    EXPECT_EQ(rows[0].error, "Émetteur Termii non configuré pour whatsapp. Renseignez-le dans Paramètres → Termii.");
    EXPECT_EQ(rows[1].channel, "sms");
    EXPECT_TRUE(rows[1].success);
    EXPECT_FALSE(rows[1].error);
    EXPECT_TRUE(m_twilio.requests().empty());
}

// With no channel given the send starts as WhatsApp. With no provider, both that attempt and the
// fallback SMS fail. The fallback row's error is prefixed, and its phone is stored in the
// normalized form. Turning the fallback off writes only the WhatsApp row, so the total reaches 3.
TEST_F(NotificationService, NoProviderWritesTwoFailedLogs)
{
    const NotificationLog last = send({.phone = "0701020304", .message = "Prêt"});
    const std::string no_provider(notification_service::NO_PROVIDER);
    EXPECT_EQ(last.error, "[repli WhatsApp→SMS] " + no_provider);
    const std::vector<NotificationLog> rows = logs();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].channel, "whatsapp");
    EXPECT_EQ(rows[0].error, no_provider);
    EXPECT_EQ(rows[1].channel, "sms");
    EXPECT_EQ(rows[1].error, "[repli WhatsApp→SMS] " + no_provider);
    EXPECT_EQ(rows[1].phone, "+2250701020304");

    EXPECT_EQ(send({.phone = "0701020304", .message = "Prêt", .fallback_sms = false}).channel, "whatsapp");
    EXPECT_EQ(logs().size(), 3U);
}

// A blank number is logged as a failure with no phone and no provider call. The channel is stored
// as given, without any check.
TEST_F(NotificationService, MissingNumberIsLoggedWithoutCall)
{
    configure_termii();
    const NotificationLog log = send({.phone = "   ", .message = "Bonjour", .channel = "Pigeon"});
    EXPECT_FALSE(log.success);
    EXPECT_EQ(log.error, "Numéro de téléphone manquant");
    EXPECT_EQ(log.channel, "Pigeon");
    EXPECT_FALSE(log.phone);
    EXPECT_EQ(logs().size(), 1U);
    EXPECT_TRUE(m_termii.requests().empty());
}

// Twilio alone carries the default WhatsApp channel. Both addresses are sent form-encoded with a
// "whatsapp:" prefix, where %3A is ':' and %2B is '+'.
TEST_F(NotificationService, OnlyTwilioCarriesWhatsAppWithPrefixedAddresses)
{
    configure_twilio();
    EXPECT_TRUE(send({.phone = "+2250701020304", .message = "Prêt"}).success);
    const auto requests = m_twilio.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_THAT(requests[0].body, HasSubstr("To=whatsapp%3A%2B2250701020304"));
    EXPECT_THAT(requests[0].body, HasSubstr("From=whatsapp%3A%2B14155238886"));
}

// SMS text is folded for sending: é becomes e, the dash becomes '-', and € becomes "EUR". The
// returned log and the stored row keep the original. Sent over WhatsApp, the same text reaches
// Termii unchanged, still in its "sms" field.
TEST_F(NotificationService, SmsIsFoldedButTheLogKeepsTheText)
{
    configure_termii();
    const NotificationLog log = send({.phone = "0701020304", .message = "Réparation prête — 25 000 €", .channel = "sms"});
    EXPECT_EQ(json::parse(m_termii.requests().front().body)["sms"], "Reparation prete - 25 000 EUR");
    EXPECT_EQ(log.message, "Réparation prête — 25 000 €");
    EXPECT_EQ(logs()[0].message, "Réparation prête — 25 000 €");

    send({.phone = "0701020304", .message = "Réparation prête — 25 000 €", .channel = "whatsapp"});
    EXPECT_EQ(json::parse(m_termii.requests().back().body)["sms"], "Réparation prête — 25 000 €");
}

// A repair id is enough to send. The client's "024 123 4567" loses its leading 0 and takes the
// shop's +233 code, giving +233241234567. Termii receives the number without the '+'. The log
// records both the repair and the client.
TEST_F(NotificationService, RepairMessagesGoToItsClientWithTheShopsCode)
{
    configure_termii();
    boutique_service::BoutiqueCreate accra;
    accra.nom = "Kadrix Accra";
    accra.code_pays = "+233";
    const records::Boutique shop = support::add_boutique(accra);
    const records::Client client = support::create_client("Mensah", "024 123 4567", shop.id, "Kofi");
    const std::int64_t repair_id =
        support::add_repair({.client_id = client.id, .reference = "ORV-GH01", .boutique_id = shop.id});

    const NotificationLog log = send({.repair_id = repair_id, .message = "Prêt", .channel = "sms"});

    EXPECT_TRUE(log.success);
    EXPECT_EQ(log.phone, "+233241234567");
    EXPECT_EQ(logs()[0].repair_id, repair_id);
    EXPECT_EQ(logs()[0].client_id, client.id);
    EXPECT_EQ(json::parse(m_termii.requests().front().body)["to"], "233241234567");
}

// Ids that match no row are logged as absent rather than kept. The send still goes to the given
// phone, and since no provider is configured it writes two failed rows.
TEST_F(NotificationService, IdsOfMissingRowsAreLeftOutOfTheLog)
{
    const NotificationLog log = send({.client_id = 4242, .repair_id = 999, .phone = "0701020304", .message = "x"});
    EXPECT_FALSE(log.repair_id);
    EXPECT_FALSE(log.client_id);
    EXPECT_EQ(logs().size(), 2U);
}

// The status message for a repair. Ready: the client's full name, the device, the reference and
// the amount in the shop's currency, then the shop's name. Received, with no shop: the status text
// and a default signature. With both agent variables set, a follow-up number is added, written in
// its local form.
TEST_F(NotificationService, StatusMessageNamesTheClientTheShopAndItsCurrency)
{
    boutique_service::BoutiqueCreate cocody;
    cocody.nom = "Kadrix Cocody";
    cocody.currency = "XOF";
    const records::Boutique shop = support::add_boutique(cocody);
    const records::Client client = support::create_client("Koné", "0707070707", shop.id, "Awa");
    const std::int64_t ready = support::add_repair(
        {.client_id = client.id, .reference = "ORV-AB12", .boutique_id = shop.id, .status = "prêt"});
    const std::int64_t received = support::add_repair({.client_id = client.id, .reference = "ORV-CD34"});
    db::Session session;
    // The cost and the device are set directly, since `add_repair` takes neither.
    session.execute("UPDATE repairs SET final_cost = 25000, device_brand = 'Samsung', device_model = 'Galaxy A14' "
                    "WHERE reference = 'ORV-AB12'");

    EXPECT_EQ(notification_service::repair_status_message(session, *repair_service::find_repair(session, ready)),
        "Bonjour Awa Koné, votre Samsung Galaxy A14 (réf ORV-AB12) est prêt à être récupéré. Montant à régler : "
        "25 000 FCFA. — Kadrix Cocody");
    set_env("ORVA_AGENT_TOKEN", "agent-token");
    set_env("ORVA_AGENT_NUMERO", "+225 07 00 00 00 01");
    EXPECT_EQ(notification_service::repair_status_message(session, *repair_service::find_repair(session, received)),
        "Bonjour Awa Koné, mise à jour de la réparation ORV-CD34 : statut reçu. Suivi sur WhatsApp : 07 00 00 00 "
        "01. — ORVA TECHNOLOGIE");
}
