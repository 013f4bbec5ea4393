/*
 * Exercises the messaging settings pages and the client notifications sent from the repair page,
 * against a live test server and a fake HTTP server that answers in place of the Termii API. The
 * MessagingPages fixture creates one shop and a client of it, and primes the fake to answer every
 * SMS send with message id T-1. configure_termii points the saved Termii settings at that fake.
 * Tests then act as various roles and check the rendered HTML, the settings files in the server's
 * data directory, the notification_logs table and the request bodies the fake received.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "db/session.h"
#include "http/admin_test_server.h"
#include "services/messaging_settings.h"
#include "services/ready_notices.h"
#include "support/database.h"
#include "support/fake_http_server.h"
#include "support/message_providers.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"
#include "web/routes_admin.h"
#include "web/routes_auth.h"
#include "web/routes_messaging.h"
#include "web/routes_repairs.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::ordered_json;
using support::FakeHttpServer;
using support::FakeResponse;
using support::HttpClient;
using support::HttpResponse;

namespace {

// Token saved for the gateway; its last four characters are all the masked display keeps.
constexpr const char* GATEWAY_TOKEN = "console-token-0001-wxyz";
constexpr const char* TERMII_KEY = support::TEST_TERMII_KEY;

server::Application messaging_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_admin_routes,
        web::register_repair_routes, web::register_messaging_routes});
}

std::string repair_path(std::int64_t repair_id)
{
    return "/repairs/" + std::to_string(repair_id);
}

class MessagingPages : public admin_test::AdminServer {
protected:
    // The fake answers every POST to /api/sms/send with message id T-1 for the whole test, the id
    // the send-test page then reports.
    MessagingPages()
        : AdminServer(messaging_application, support::without_message_variables()),
          m_shop(support::add_boutique("Kadrix Cocody")),
          m_client(support::create_client("Koné", "07 07 07 07 07", m_shop.id, "Awa"))
    {
        m_termii.answer("POST", "/api/sms/send", FakeResponse{.body = R"({"message_id": "T-1"})"});
    }

    // Saves Termii settings with both an SMS and a WhatsApp sender and the fake's base URL, so
    // sends from the pages reach the fake; the test fails if the save is refused.
    void configure_termii()
    {
        ASSERT_TRUE(messaging_settings::save_termii({.api_key = TERMII_KEY, .sender_sms = "ORVA",
            .sender_whatsapp = "2250700000001", .base_url = m_termii.base_url()}).ok);
    }

    // A repair of the fixture's client in its shop, en_cours with reference ORV-AB12 unless told
    // otherwise; the notify texts quote that reference.
    std::int64_t repair(const std::string& status = "en_cours", const std::string& reference = "ORV-AB12")
    {
        return support::add_repair(
            {.client_id = m_client.id, .reference = reference, .boutique_id = m_shop.id, .status = status});
    }

    static std::int64_t scalar(const std::string& sql)
    {
        db::Session session;
        return support::query_int(session, sql);
    }

    // Where a provider's settings file lands in the server's data directory; tests check whether
    // it exists to see if a save or clear reached the disk.
    fs::path settings_file(const char* name) const { return m_server->data_dir() / name; }

    /// The role the start-up promotion alone grants: an administrator promoted in the database.
    HttpClient sign_in_publisher()
    {
        // Signs in as admin, then rewrites the role of the user held in m_last_user_id to
        // super_admin directly in the database.
        HttpClient client = sign_in("admin");
        db::Session session;
        session.execute("UPDATE users SET role = 'super_admin' WHERE id = " + std::to_string(m_last_user_id));
        return client;
    }

    // Lets the role loops treat super_admin like any role sign_in takes.
    HttpClient sign_in_as(const std::string& role) { return role == "super_admin" ? sign_in_publisher() : sign_in(role); }

    records::Boutique m_shop;
    records::Client m_client;
    FakeHttpServer m_termii;
};

} // namespace

// ---- Who may open the settings pages.

TEST_F(MessagingPages, SettingsPagesAreTheShopAdministratorsAlone)
{
    // Secretariat, super_admin and technicien are each sent to the dashboard from every settings
    // page and from the Termii and auto-ready posts.
    const std::vector<std::string> pages = {"/admin/messages", "/admin/orvasms", "/admin/termii", "/admin/twilio"};
    HttpClient anonymous = m_server->client();
    EXPECT_EQ(anonymous.get("/admin/orvasms").location(), "/login?next=%2Fadmin%2Forvasms");
    for (const std::string role : {"secretariat", "super_admin", "technicien"}) {
        HttpClient visitor = sign_in_as(role);
        for (const std::string& page : pages) {
            SCOPED_TRACE(role + " " + page);
            const HttpResponse answer = visitor.get(page);
            EXPECT_EQ(answer.status, 303);
            EXPECT_EQ(answer.location(), "/dashboard");
        }
        EXPECT_EQ(visitor.post_form("/admin/termii", {{"api_key", TERMII_KEY}}).location(), "/dashboard");
        EXPECT_EQ(visitor.post_form("/admin/messages/boutiques/" + std::to_string(m_shop.id),
                             {{"prevenir_pret_auto", "true"}})
                      .location(),
            "/dashboard");
    }
    // The refused posts wrote no Termii file and left the shop's auto-ready flag at 0.
    EXPECT_FALSE(fs::exists(settings_file(messaging_settings::TERMII_FILE)));
    EXPECT_EQ(scalar("SELECT prevenir_pret_auto FROM boutiques WHERE id = " + std::to_string(m_shop.id)), 0);

    // The admin gets each page, and the settings page links to the messages page for admin but not
    // for super_admin.
    HttpClient admin = sign_in("admin");
    for (const std::string& page : pages)
        EXPECT_EQ(admin.get(page).status, 200) << page;
    EXPECT_TRUE(has_markup(admin.get("/admin/settings").body, "href=\"/admin/messages\""));
    EXPECT_FALSE(has_markup(sign_in_publisher().get("/admin/settings").body, "href=\"/admin/messages\""));
}

// ---- The providers' pages.

TEST_F(MessagingPages, GatewayTokenOnlyEverShowsMasked)
{
    HttpClient admin = sign_in("admin");
    // Saving shows the token only as bullets and its last four characters, never in full, and a
    // timeout of 300 comes back as 60.
    const HttpResponse saved = admin.post_form("/admin/orvasms",
        {{"base_url", "http://192.168.1.20:8080/"}, {"token", GATEWAY_TOKEN}, {"timeout", "300"}});
    EXPECT_EQ(saved.status, 200);
    EXPECT_TRUE(shows(saved.body, "Passerelle ORVA SMS enregistrée"));
    EXPECT_TRUE(has_markup(saved.body, "••••••••••••••••wxyz"));
    EXPECT_THAT(saved.body, Not(HasSubstr(GATEWAY_TOKEN)));
    EXPECT_TRUE(has_markup(saved.body, "value=\"60\""));

    // Left empty, the token field keeps the stored token.
    const HttpResponse again = admin.post_form("/admin/orvasms", {{"base_url", "http://192.168.1.21"}, {"token", ""}});
    // The stored token survives while the base URL changes, and the reloaded page still hides it.
    EXPECT_TRUE(shows(again.body, "Passerelle ORVA SMS enregistrée"));
    EXPECT_EQ(messaging_settings::orvasms_config().token, GATEWAY_TOKEN);
    EXPECT_EQ(messaging_settings::orvasms_config().base_url, "http://192.168.1.21");
    EXPECT_THAT(admin.get("/admin/orvasms").body, Not(HasSubstr(GATEWAY_TOKEN)));

    // A non-numeric timeout gets 422 and the previous base URL stays.
    EXPECT_EQ(admin.post_form("/admin/orvasms", {{"base_url", "http://x"}, {"timeout", "huit"}}).status, 422);
    EXPECT_EQ(messaging_settings::orvasms_config().base_url, "http://192.168.1.21");
}

TEST_F(MessagingPages, GatewayTestReportsReachableOrRefused)
{
    // The settings are saved through the service, not the page. The console answers the probe of
    // /api/envoi/0: a 404 with an error body is reported as a successful connection, a 401 as a
    // refused token.
    FakeHttpServer console;
    console.answer("GET", "/api/envoi/0", FakeResponse{.status = 404, .body = R"({"erreur": "inconnu"})"});
    ASSERT_TRUE(messaging_settings::save_orvasms({.base_url = console.base_url(), .token = GATEWAY_TOKEN}).ok);
    HttpClient admin = sign_in("admin");

    const HttpResponse reachable = admin.post_form("/admin/orvasms/test", {});
    EXPECT_TRUE(has_markup(reachable.body, "alert alert-success"));
    EXPECT_TRUE(shows(reachable.body, "Connexion réussie — console ORVA SMS joignable"));

    console.answer("GET", "/api/envoi/0", FakeResponse{.status = 401, .body = "{}"});
    const HttpResponse refused = admin.post_form("/admin/orvasms/test", {});
    EXPECT_TRUE(has_markup(refused.body, "alert alert-error"));
    EXPECT_TRUE(shows(refused.body, "Jeton refusé. Régénérez-le dans ORVA SMS → Paramètres → Notifications."));
}

TEST_F(MessagingPages, TermiiPageSavesTestsAndSendsATestMessage)
{
    HttpClient admin = sign_in("admin");
    // A 12-digit key is refused as too short and no settings file is written.
    const HttpResponse short_key = admin.post_form("/admin/termii", {{"api_key", "123456789012"}});
    EXPECT_TRUE(shows(short_key.body, "La clé API Termii semble trop courte."));
    EXPECT_FALSE(fs::exists(settings_file(messaging_settings::TERMII_FILE)));

    // Saving with channel dnd re-renders with that option selected and without the key.
    const HttpResponse saved = admin.post_form("/admin/termii", {{"api_key", TERMII_KEY}, {"sender_sms", "ORVA"},
        {"channel_sms", "dnd"}, {"base_url", m_termii.base_url()}});
    EXPECT_TRUE(shows(saved.body, "Configuration Termii enregistrée"));
    EXPECT_THAT(saved.body, Not(HasSubstr(TERMII_KEY)));
    EXPECT_TRUE(has_markup(saved.body, "<option value=\"dnd\" selected>"));

    // A blank phone is refused. The number 07 01 02 03 04 appears as +2250701020304 in the
    // replies, and WhatsApp fails because this save set only an SMS sender.
    EXPECT_TRUE(shows(admin.post_form("/admin/termii/send-test", {{"phone", " "}}).body, "Renseignez un numéro de test."));
    const HttpResponse sent =
        admin.post_form("/admin/termii/send-test", {{"phone", "07 01 02 03 04"}, {"channel", "whatsapp"}});
    EXPECT_TRUE(shows(sent.body, "Échec de l'envoi à +2250701020304 : Émetteur Termii non configuré pour whatsapp."
                                 " Renseignez-le dans Paramètres → Termii."));
    // The SMS test reaches the fake, reports its id T-1, carries the saved dnd channel, and writes
    // nothing to notification_logs.
    EXPECT_TRUE(shows(admin.post_form("/admin/termii/send-test", {{"phone", "0701020304"}}).body,
        "Message de test envoyé à +2250701020304 (id T-1)."));
    EXPECT_EQ(json::parse(m_termii.requests().back().body)["channel"], "dnd");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs"), 0);
}

TEST_F(MessagingPages, ClearingDeletesTheFileAndReturnsToThePage)
{
    configure_termii();
    HttpClient admin = sign_in("admin");
    // Clearing removes the Termii file and redirects back to its page; the Twilio and gateway
    // clears redirect the same way even with nothing saved.
    const HttpResponse cleared = admin.post_form("/admin/termii/clear", {});
    EXPECT_EQ(cleared.status, 303);
    EXPECT_EQ(cleared.location(), "/admin/termii");
    EXPECT_FALSE(fs::exists(settings_file(messaging_settings::TERMII_FILE)));
    EXPECT_EQ(admin.post_form("/admin/twilio/clear", {}).location(), "/admin/twilio");
    EXPECT_EQ(admin.post_form("/admin/orvasms/clear", {}).location(), "/admin/orvasms");
}

// ---- The repair page.

TEST_F(MessagingPages, StaffMessageTheClientFromTheRepairPage)
{
    configure_termii();
    const std::int64_t id = repair();
    HttpClient admin = sign_in("admin");

    // The repair page offers the notify form and a wa.me link whose number and percent-encoded
    // greeting come from the client's phone and name.
    const HttpResponse page = admin.get(repair_path(id));
    EXPECT_TRUE(has_markup(page.body, "action=\"/repairs/" + std::to_string(id) + "/notify\""));
    EXPECT_TRUE(has_markup(page.body, "href=\"https://wa.me/2250707070707?text=Bonjour%20Awa%20Kon%C3%A9%2C"));

    // A blank message sends the default text for an en_cours repair, with accents dropped and the
    // shop name appended, and logs one successful row for the repair.
    const HttpResponse sent = admin.post_form(repair_path(id) + "/notify", {{"message", " "}, {"channel", "sms"}});
    EXPECT_EQ(sent.status, 200);
    EXPECT_TRUE(shows(sent.body, "Notification envoyée à +2250707070707"));
    const json body = json::parse(m_termii.requests().back().body);
    EXPECT_EQ(body["sms"], "Bonjour Awa Kone, la reparation de votre appareil (ref ORV-AB12) a commence. - Kadrix "
                           "Cocody");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs WHERE success = 1 AND repair_id = " + std::to_string(id)),
        1);
    EXPECT_TRUE(has_markup(sent.body, "class=\"message-log\""));

    // With Termii cleared and no channel chosen, the send fails and the reason carries the
    // WhatsApp-to-SMS fallback tag.
    messaging_settings::clear_termii();
    const HttpResponse failed = admin.post_form(repair_path(id) + "/notify", {{"message", "Votre écran est arrivé"}});
    EXPECT_TRUE(shows(failed.body, "Échec notification : [repli WhatsApp→SMS] Aucun fournisseur de notifications "
                                   "configuré."));
}

TEST_F(MessagingPages, RolesWithoutPersonalDataNeverSeeTheNumber)
{
    configure_termii();
    const std::int64_t id = repair();
    // A technicien of the shop still sees the notify form, but the page shows no wa.me link or
    // name, and the confirmation names the client as Client #id without the number.
    HttpClient technician = sign_in("technicien", m_shop.id);

    const HttpResponse page = technician.get(repair_path(id));
    EXPECT_TRUE(has_markup(page.body, "/notify\""));
    EXPECT_THAT(page.body, Not(HasSubstr("wa.me")));
    EXPECT_THAT(page.body, Not(HasSubstr("Awa")));

    const HttpResponse sent = technician.post_form(repair_path(id) + "/notify", {{"channel", "whatsapp"}});
    EXPECT_TRUE(shows(sent.body, "Notification envoyée à Client #" + std::to_string(m_client.id)));
    EXPECT_THAT(sent.body, Not(HasSubstr("2250707070707")));
}

TEST_F(MessagingPages, AnotherShopsRepairIsNotFound)
{
    configure_termii();
    const std::int64_t id = repair();
    const records::Boutique other = support::add_boutique("Kadrix Yopougon");
    // A secretariat user of another shop gets 404, and nothing is logged or sent to the fake.
    HttpClient stranger = sign_in("secretariat", other.id);
    const HttpResponse answer = stranger.post_form(repair_path(id) + "/notify", {{"message", "Bonjour"}});
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs"), 0);
    EXPECT_TRUE(m_termii.requests().empty());
}

// ---- The automatic "prêt" message.

TEST_F(MessagingPages, ReadyRepairTellsItsClientWhenTheShopWantsIt)
{
    configure_termii();
    HttpClient admin = sign_in("admin");
    // With the shop's auto-ready flag off, moving to prêt sends nothing; wait_until_sent is called
    // so the count runs after the notice step has finished.
    const std::int64_t quiet = repair("en_cours", "ORV-QUIE");
    EXPECT_EQ(admin.post_form(repair_path(quiet) + "/status", {{"status", "prêt"}}).status, 303);
    ready_notices::wait_until_sent();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs"), 0);

    // The flag field is posted twice, true then false, and the page reports the flag enabled.
    const HttpResponse enabled = admin.post_form("/admin/messages/boutiques/" + std::to_string(m_shop.id),
        {{"prevenir_pret_auto", "true"}, {"prevenir_pret_auto", "false"}});
    EXPECT_TRUE(shows(enabled.body, "Message « prêt » automatique activé"));
    const std::int64_t id = repair("en_cours", "ORV-AUTO");
    // The prêt change redirects to the repair and logs one successful WhatsApp send, whose text
    // quotes the reference with its accents kept.
    EXPECT_EQ(admin.post_form(repair_path(id) + "/status", {{"status", "prêt"}}).location(), repair_path(id));
    ready_notices::wait_until_sent();

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs WHERE success = 1 AND channel = 'whatsapp' AND "
                     "repair_id = " + std::to_string(id)),
        1);
    EXPECT_THAT(json::parse(m_termii.requests().back().body)["sms"].get<std::string>(),
        HasSubstr("(réf ORV-AUTO) est prêt à être récupéré."));
    // A note on a repair already ready sends nothing again.
    admin.post_form(repair_path(id) + "/status", {{"status", "prêt"}, {"note", "Rangé au tiroir 3"}});
    ready_notices::wait_until_sent();
    // The log count stays 1 across both repairs.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs"), 1);
}

TEST_F(MessagingPages, FailingReadyMessageNeverFailsTheStatusChange)
{
    // Auto-ready is enabled, but no provider is configured in this test.
    HttpClient admin = sign_in("admin");
    admin.post_form("/admin/messages/boutiques/" + std::to_string(m_shop.id), {{"prevenir_pret_auto", "true"}});
    const std::int64_t id = repair();

    const HttpResponse changed = admin.post_form(repair_path(id) + "/status", {{"status", "prêt"}});
    ready_notices::wait_until_sent();

    // The status change still redirects and is stored, two failed rows are logged, and the repair
    // page flags the failure with a danger badge.
    EXPECT_EQ(changed.location(), repair_path(id));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM repairs WHERE status = 'prêt' AND id = " + std::to_string(id)), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM notification_logs WHERE success = 0"), 2);
    const HttpResponse page = admin.get(repair_path(id));
    EXPECT_TRUE(has_markup(page.body, "badge badge-danger"));
}
