/*
 * Tests the messaging settings layer: how each provider's settings are merged from its JSON file
 * under the data directory and from environment variables, how saves validate, trim and default
 * their input before writing, and how clearing and test messages behave. Each test starts from the
 * fixture's empty data directory and empty provider variables, and then reads the result back
 * through the `*_config()` readers or straight from the file. The last test runs both test senders
 * against fake HTTP servers and checks that neither writes a notification log row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/json_file.h"
#include "db/session.h"
#include "services/messaging_settings.h"
#include "support/captured_log.h"
#include "support/database.h"
#include "support/fake_http_server.h"
#include "support/message_providers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using json = nlohmann::ordered_json;
using support::FakeHttpServer;
using support::FakeResponse;

namespace {

// Shared test credentials from the support code, so every test saves the same values that pass the
// length and prefix checks.
constexpr const char* TERMII_KEY = support::TEST_TERMII_KEY;
constexpr const char* TWILIO_SID = support::TEST_TWILIO_SID;

/// A fresh data directory and none of the providers' variables, whatever the machine running the tests has.
class MessagingSettings : public ::testing::Test {
protected:
    // Sets one provider variable through the fixture's environment holder, so the change is made
    // through the same object that clears the providers' variables for the fixture.
    void set_env(const char* name, const char* value) { m_environment.set(name, value); }

    // Path of a settings file inside the configured data directory, which is where the save and
    // read functions look.
    static fs::path file(const char* name) { return core::config().data_dir / name; }
    // Parses a saved file as ordered JSON so a test can check single keys or the whole stored
    // object.
    static json stored(const char* name) { return json::parse(support::read_file(file(name))); }

    support::MessageEnvironment m_environment;
    support::TestDatabase m_database;
};

} // namespace

// `mask_secret` puts a run of 16 bullets before the secret's last four characters. With
// "tok-1234567890-wxyz" this gives 16 bullets then "wxyz". A secret of three characters, "abc",
// keeps all three. The empty secret stays empty.
TEST_F(MessagingSettings, MasksAllButTheLastFourCharacters)
{
    // Builds the expected prefix by repeating the multibyte bullet 16 times, rather than writing
    // it out by hand.
    const std::string dots = [] {
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += "•";
        return text;
    }();
    EXPECT_EQ(messaging_settings::mask_secret("tok-1234567890-wxyz"), dots + "wxyz");
    EXPECT_EQ(messaging_settings::mask_secret("abc"), dots + "abc");
    // Counts characters, not bytes: "clé-é€" keeps "é-é€", four characters spread over more than
    // four bytes.
    EXPECT_EQ(messaging_settings::mask_secret("clé-é€"), dots + "é-é€");
    EXPECT_EQ(messaging_settings::mask_secret(""), "");
}

// Merging works key by key. Here the file's key stays, the environment's sender replaces the
// file's, and empty file values fall back to the defaults.
TEST_F(MessagingSettings, EnvironmentWinsOverTheFileKeyByKey)
{
    core::write_json_object(file(messaging_settings::TERMII_FILE),
        json{{"api_key", "from-the-file-0123456789"}, {"sender_sms", "FILE"}, {"channel_sms", ""}, {"base_url", ""}});
    set_env("TERMII_SENDER_SMS", "ENV");
    // An empty variable counts as unset, so the file's key is used.
    set_env("TERMII_API_KEY", "");  // set but empty: the file's value applies

    const outside::TermiiConfig config = messaging_settings::termii_config();
    EXPECT_EQ(config.api_key, "from-the-file-0123456789");
    EXPECT_EQ(config.sender_sms, "ENV");
    // The file's empty `channel_sms` becomes "generic" and its empty `base_url` becomes the
    // library default.
    EXPECT_EQ(config.channel_sms, "generic");
    EXPECT_EQ(config.base_url, outside::TERMII_DEFAULT_BASE_URL);
    // With no Twilio file and no Twilio variables, Twilio is unconfigured but still reports the
    // default API URL.
    EXPECT_FALSE(messaging_settings::twilio_config().configured());
    EXPECT_EQ(messaging_settings::twilio_config().api_url, outside::TWILIO_DEFAULT_API_URL);
}

// A file that is not valid JSON is read as an empty object. A warning naming the file goes to the
// "orva.messaging" log, and the defaults still apply (timeout 8).
TEST_F(MessagingSettings, UnreadableFileCountsAsEmptyWithAWarning)
{
    const support::CapturedLog log("orva.messaging");
    support::write_file(file(messaging_settings::ORVASMS_FILE), "{not json");
    const outside::OrvaSmsConfig config = messaging_settings::orvasms_config();
    EXPECT_FALSE(config.configured());
    EXPECT_EQ(config.timeout, 8);
    EXPECT_THAT(log.text(), HasSubstr("orvasms.json illisible : "));
}

// A save trims the surrounding spaces from the key and the sender, fills the empty channel with
// "generic", and writes every key in a fixed order with two-space indentation. The file is left
// readable and writable by its owner only. The empty `base_url` is stored as "", and the default
// is only applied when the file is read.
TEST_F(MessagingSettings, TermiiSaveWritesTheWholeFileOwnerOnly)
{
    const core::Outcome<> saved = messaging_settings::save_termii({.api_key = std::string(" ") + TERMII_KEY + " ",
        .sender_sms = " ORVA ", .sender_whatsapp = "", .channel_sms = "", .base_url = ""});
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.message, "Configuration Termii enregistrée");
    EXPECT_EQ(support::read_file(file(messaging_settings::TERMII_FILE)),
        std::string("{\n  \"api_key\": \"") + TERMII_KEY + "\",\n  \"sender_sms\": \"ORVA\",\n  \"sender_whatsapp\": "
        "\"\",\n  \"channel_sms\": \"generic\",\n  \"base_url\": \"\"\n}");
    EXPECT_EQ(fs::status(file(messaging_settings::TERMII_FILE)).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(messaging_settings::termii_config().configured());
}

// A secret passed as `nullopt` keeps the stored one, while the other fields are still replaced.
TEST_F(MessagingSettings, AnEmptySecretKeepsTheOneInForce)
{
    ASSERT_TRUE(messaging_settings::save_termii({.api_key = TERMII_KEY, .sender_sms = "ORVA"}).ok);
    ASSERT_TRUE(messaging_settings::save_termii({.api_key = std::nullopt, .sender_sms = "KADRIX"}).ok);
    EXPECT_EQ(stored(messaging_settings::TERMII_FILE)["api_key"], TERMII_KEY);
    EXPECT_EQ(stored(messaging_settings::TERMII_FILE)["sender_sms"], "KADRIX");

    // A token that comes from the environment is written into the file by a save that leaves it empty.
    set_env("ORVA_SMS_TOKEN", "env-token-0001");
    // The token is taken from the variable and written into the file. The trailing slash of the
    // address is dropped, and the missing timeout is stored as 8.
    ASSERT_TRUE(messaging_settings::save_orvasms({.base_url = "http://192.168.1.20:8080/"}).ok);
    EXPECT_EQ(stored(messaging_settings::ORVASMS_FILE),
        json({{"base_url", "http://192.168.1.20:8080"}, {"token", "env-token-0001"}, {"timeout", 8}}));
}

// Every refused save returns its message and writes nothing. The two Termii files and the gateway
// file never come to exist, and the Twilio file saved first stays byte for byte the same.
TEST_F(MessagingSettings, RefusedSavesLeaveTheFileAsItWas)
{
    ASSERT_TRUE(messaging_settings::save_twilio({.account_sid = TWILIO_SID, .auth_token = "authtoken0123456789abcdef"}).ok);
    const std::string before = support::read_file(file(messaging_settings::TWILIO_FILE));
    struct Case {
        const char* name;
        core::Outcome<> outcome;
        const char* message;
    };
    // Every save in this array runs while the array is built, before the checks in the loop below.
    const Case cases[] = {
        {"short Termii key", messaging_settings::save_termii({.api_key = "123456789012"}),
            "La clé API Termii semble trop courte."},
        {"unknown route", messaging_settings::save_termii({.api_key = TERMII_KEY, .channel_sms = "promo"}),
            "Le canal SMS doit être 'generic' (numérique) ou 'dnd' (transactionnel)."},
        {"address without scheme", messaging_settings::save_orvasms({.base_url = "192.168.1.20", .token = "t"}),
            "L'adresse doit commencer par http:// ou https://"},
        {"address without token", messaging_settings::save_orvasms({.base_url = "http://192.168.1.20"}),
            "Le jeton d'API est obligatoire (ORVA SMS → Paramètres)."},
        {"SID AB, short too: the prefix first", messaging_settings::save_twilio({.account_sid = "AB12"}),
            "L'Account SID Twilio doit commencer par 'AC'"},
        {"short SID", messaging_settings::save_twilio({.account_sid = "AC12"}), "L'Account SID semble trop court"},
        {"short token", messaging_settings::save_twilio({.account_sid = TWILIO_SID, .auth_token = "short"}),
            "Le token d'authentification semble trop court"},
    };
    // `SCOPED_TRACE` adds the case name to any failure, so a failed check shows which case it came
    // from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.outcome.ok);
        EXPECT_EQ(c.outcome.message, c.message);
    }
    EXPECT_FALSE(fs::exists(file(messaging_settings::TERMII_FILE)));
    EXPECT_FALSE(fs::exists(file(messaging_settings::ORVASMS_FILE)));
    EXPECT_EQ(support::read_file(file(messaging_settings::TWILIO_FILE)), before);
}

// The gateway timeout is held between 2 and 60. 300 becomes 60, and both 1 and -5 become 2. Zero
// or an absent value means the default of 8. Each case overwrites the file, and the reader returns
// the same number as the file.
TEST_F(MessagingSettings, GatewayTimeOutIsHeldBetweenTwoAndSixty)
{
    struct Case {
        std::optional<long long> posted;
        int stored;
    };
    constexpr Case cases[] = {{300, 60}, {1, 2}, {-5, 2}, {0, 8}, {std::nullopt, 8}, {15, 15}};
    for (const Case& c : cases) {
        // An absent value shows as -1 in the trace.
        SCOPED_TRACE(c.posted.value_or(-1));
        ASSERT_TRUE(messaging_settings::save_orvasms({.base_url = "http://10.0.0.2", .token = "t", .timeout = c.posted}).ok);
        EXPECT_EQ(stored(messaging_settings::ORVASMS_FILE)["timeout"], c.stored);
        EXPECT_EQ(messaging_settings::orvasms_config().timeout, c.stored);
    }
    // The file holds 15 at this point, so getting 8 back shows that a variable which is not a
    // number gives the default rather than the file's value.
    set_env("ORVA_SMS_TIMEOUT", "huit");
    EXPECT_EQ(messaging_settings::orvasms_config().timeout, 8);
}

// `clear_orvasms` returns true when it removes something and false when there is nothing left to
// remove. A save with every field empty passes validation, because the token is only required once
// an address is given. It writes an empty address and token, which leaves the gateway inactive.
TEST_F(MessagingSettings, SavingNothingMakesTheGatewayInactive)
{
    ASSERT_TRUE(messaging_settings::save_orvasms({.base_url = "http://10.0.0.2", .token = "t"}).ok);
    ASSERT_TRUE(messaging_settings::clear_orvasms());
    EXPECT_FALSE(messaging_settings::clear_orvasms());
    ASSERT_TRUE(messaging_settings::save_orvasms({}).ok);
    EXPECT_EQ(stored(messaging_settings::ORVASMS_FILE), json({{"base_url", ""}, {"token", ""}, {"timeout", 8}}));
    EXPECT_FALSE(messaging_settings::orvasms_config().configured());
}

// The environment token is used over the saved one, both before and after clearing. Clearing
// removes only the file's values, so the SID is empty again while the variable's token still
// applies.
TEST_F(MessagingSettings, ClearingLeavesTheEnvironmentInForce)
{
    set_env("TWILIO_AUTH_TOKEN", "authtoken-from-env-0001");
    ASSERT_TRUE(messaging_settings::save_twilio({.account_sid = TWILIO_SID, .auth_token = "authtoken0123456789abcdef"}).ok);
    EXPECT_EQ(messaging_settings::twilio_config().auth_token, "authtoken-from-env-0001");
    EXPECT_TRUE(messaging_settings::clear_twilio());
    EXPECT_EQ(messaging_settings::twilio_config().account_sid, "");
    EXPECT_EQ(messaging_settings::twilio_config().auth_token, "authtoken-from-env-0001");
}

// Test messages go straight to the configured provider. The number is trimmed, its inner spaces
// are removed and it is given the +225 form. The provider's reply then shapes the result: the
// message id on success, or the HTTP status and the body's "erreur" text on failure. A blank
// number is refused before any request is made.
TEST_F(MessagingSettings, TestMessagesGoStraightToTheirProviderWithoutLog)
{
    FakeHttpServer termii;
    termii.answer("POST", "/api/sms/send", FakeResponse{.body = R"({"message_id": "77"})"});
    FakeHttpServer console;
    console.answer("POST", "/api/envoi", FakeResponse{.status = 503, .body = R"({"erreur": "file pleine"})"});
    ASSERT_TRUE(messaging_settings::save_termii({.api_key = TERMII_KEY, .sender_sms = "ORVA",
        .base_url = termii.base_url()}).ok);
    ASSERT_TRUE(messaging_settings::save_orvasms({.base_url = console.base_url(), .token = "t"}).ok);

    EXPECT_EQ(messaging_settings::send_termii_test(" 07 01 02 03 04 ", outside::Channel::Sms).message,
        "Message de test envoyé à +2250701020304 (id 77).");
    // The Termii test text keeps its accents, while the gateway's text below has none.
    EXPECT_EQ(json::parse(termii.requests().front().body)["sms"],
        "ORVA : message de test. Votre configuration Termii fonctionne. Ne pas répondre.");
    EXPECT_EQ(messaging_settings::send_orvasms_test("0701020304").message,
        "Échec de l'envoi à +2250701020304 : ORVA SMS HTTP 503 : file pleine");
    EXPECT_EQ(json::parse(console.requests().front().body)["texte"],
        "ORVA : message de test. Votre passerelle SMS fonctionne. Ne pas repondre.");
    EXPECT_EQ(messaging_settings::send_termii_test("  ", outside::Channel::Sms).message, "Renseignez un numéro de test.");
    EXPECT_EQ(messaging_settings::send_orvasms_test("").message, "Renseignez un numéro de test.");

    // No row in `notification_logs` shows that neither test sender writes to the notification log.
    db::Session session;
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM notification_logs"), 0);
}
