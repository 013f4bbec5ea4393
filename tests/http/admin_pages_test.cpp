#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_settings.h"
#include "db/session.h"
#include "http/admin_test_server.h"
#include "services/audit.h"
#include "services/user_service.h"
#include "web/http.h"

using admin_test::AdminServer;
using support::add_boutique;
using support::HttpClient;
using support::HttpResponse;

namespace {

class AdminPages : public AdminServer {};

struct GuardedRoute {
    const char* method;
    const char* path;
};

constexpr GuardedRoute GUARDED[] = {
    {"GET", "/admin/users"},
    {"GET", "/admin/users/new"},
    {"POST", "/admin/users/new"},
    {"GET", "/admin/users/1"},
    {"POST", "/admin/users/1"},
    {"POST", "/admin/users/1/delete"},
    {"GET", "/admin/settings"},
    {"GET", "/admin/settings/general"},
    {"POST", "/admin/settings/general"},
    {"GET", "/admin/audit"},
};

HttpResponse send(HttpClient& client, const GuardedRoute& route)
{
    if (std::string(route.method) == "GET")
        return client.get(route.path);
    return client.post_form(route.path, {{"nom", "x"}});
}

void journal(const std::string& action, int times)
{
    db::Session session;
    db::Transaction tx(session);
    for (int i = 0; i < times; ++i)
        ASSERT_TRUE(audit::log({.action = action}, &session));
    tx.commit();
}

/// Moves every entry of that action back in time by the given number of days.
void age_entries(const std::string& action, int days)
{
    db::Session session;
    SQLite::Statement update = session.prepare(
        "UPDATE audit_logs SET created_at = datetime(created_at, :shift) WHERE action = :action");
    update.bind(":shift", "-" + std::to_string(days) + " days");
    update.bind(":action", action);
    update.exec();
}

} // namespace

// ---- Guards.

TEST_F(AdminPages, AnonymousVisitorIsSentToSignIn)
{
    HttpClient anonymous = m_server->client();
    for (const GuardedRoute& route : GUARDED) {
        SCOPED_TRACE(std::string(route.method) + " " + route.path);
        const HttpResponse answer = send(anonymous, route);
        EXPECT_EQ(answer.status, 303);
        EXPECT_TRUE(answer.location().starts_with("/login")) << answer.location();
    }
}

TEST_F(AdminPages, RolesWithoutThePermissionAreRefused)
{
    for (const char* role : {"technicien", "secretariat", "magasinier", "caissier"}) {
        HttpClient client = sign_in(role);
        for (const GuardedRoute& route : GUARDED) {
            SCOPED_TRACE(std::string(role) + " " + route.method + " " + route.path);
            EXPECT_EQ(send(client, route).status, 403);
        }
    }
}

// ---- Accounts.

TEST_F(AdminPages, ListsEveryAccount)
{
    HttpClient admin = sign_in("admin");
    sign_in("caissier");
    const HttpResponse answer = admin.get("/admin/users");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "admin1"));
    EXPECT_TRUE(shows(answer.body, "caissier2"));
    EXPECT_TRUE(shows(answer.body, "Caissier"));
}

TEST_F(AdminPages, CreatesAnAccountAttachedToAShop)
{
    const records::Boutique boutique = add_boutique("Plateau");
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/users/new",
        {{"username", "fatou"}, {"password", "secret123"}, {"role", "caissier"}, {"nom", "Koné"}, {"prenom", ""},
            {"boutique_id", std::to_string(boutique.id)}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/admin/users");
    db::Session session;
    const auto accounts = user_service::list_users(session);
    ASSERT_EQ(accounts.size(), 2U);
    EXPECT_EQ(accounts[1].username, "fatou");
    EXPECT_EQ(accounts[1].role, "caissier");
    EXPECT_EQ(accounts[1].boutique_id, boutique.id);
    EXPECT_EQ(accounts[1].prenom, std::nullopt);
}

TEST_F(AdminPages, ASevenCharacterPasswordIsRefusedAndNothingIsCreated)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/users/new",
        {{"username", "moussa"}, {"password", "abc1234"}, {"role", "technicien"}, {"nom", "Diallo"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "password : 8 caractère(s) minimum"));
    EXPECT_TRUE(has_markup(answer.body, "value=\"moussa\""));
    EXPECT_TRUE(has_markup(answer.body, "value=\"Diallo\""));
    EXPECT_FALSE(has_markup(answer.body, "abc1234"));
    EXPECT_EQ(account_count(), 1);
}

TEST_F(AdminPages, ANonNumericShopIsIgnored)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/users/new",
        {{"username", "ibrahim"}, {"password", "secret123"}, {"role", "technicien"}, {"boutique_id", "deux"}});
    EXPECT_EQ(answer.status, 303);
    db::Session session;
    const auto accounts = user_service::list_users(session);
    ASSERT_EQ(accounts.size(), 2U);
    EXPECT_EQ(accounts[1].boutique_id, std::nullopt);
}

TEST_F(AdminPages, AnExistingNameIsRefusedWithTheAccountMessage)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/users/new",
        {{"username", "ADMIN1"}, {"password", "secret123"}, {"role", "technicien"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "L'utilisateur 'admin1' existe déjà"));
}

TEST_F(AdminPages, UnknownAccountSendsBackToTheList)
{
    HttpClient admin = sign_in("admin");
    EXPECT_EQ(admin.get("/admin/users/999").location(), "/admin/users");
    EXPECT_EQ(admin.post_form("/admin/users/999", {{"nom", "x"}}).location(), "/admin/users");
}

TEST_F(AdminPages, EditFormShowsTheStoredValues)
{
    HttpClient admin = sign_in("admin");
    sign_in("technicien");
    const std::int64_t technician = m_last_user_id;
    db::Session session;
    ASSERT_TRUE(user_service::update_user(session, technician, {.nom = "Traoré", .phone = "0102030405"}).ok);
    const HttpResponse answer = admin.get("/admin/users/" + std::to_string(technician));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(has_markup(answer.body, "name=\"nom\" type=\"text\" maxlength=\"120\" value=\"Traoré\""));
    EXPECT_TRUE(has_markup(answer.body, "value=\"0102030405\""));
    EXPECT_TRUE(has_markup(answer.body, "<option value=\"technicien\" selected>"));
}

TEST_F(AdminPages, EditsAnotherAccount)
{
    const records::Boutique boutique = add_boutique("Cocody");
    HttpClient admin = sign_in("admin");
    sign_in("technicien");
    const std::int64_t technician = m_last_user_id;
    const HttpResponse answer = admin.post_form("/admin/users/" + std::to_string(technician),
        {{"nom", "Bamba"}, {"prenom", ""}, {"role", "magasinier"}, {"boutique_id", std::to_string(boutique.id)},
            {"actif", "false"}, {"password", ""}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Utilisateur mis à jour"));
    const records::User stored = *stored_user(technician);
    EXPECT_EQ(stored.nom, "Bamba");
    EXPECT_EQ(stored.role, "magasinier");
    EXPECT_EQ(stored.boutique_id, boutique.id);
    EXPECT_FALSE(stored.actif);
}

TEST_F(AdminPages, TheActiveBoxTicksWithOnTrueOrOne)
{
    HttpClient admin = sign_in("admin");
    sign_in("technicien");
    const std::string path = "/admin/users/" + std::to_string(m_last_user_id);
    db::Session session;
    for (const char* value : {"on", "true", "1"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(user_service::update_user(session, m_last_user_id, {.actif = false}).ok);
        admin.post_form(path, {{"actif", value}, {"actif", "false"}});
        EXPECT_TRUE(stored_user(m_last_user_id)->actif);
    }
    admin.post_form(path, {{"nom", "Sans case"}});
    EXPECT_TRUE(stored_user(m_last_user_id)->actif);  // not posted: unchanged
}

TEST_F(AdminPages, AnAdministratorCannotChangeTheirOwnRole)
{
    HttpClient admin = sign_in("admin");
    sign_in("admin");  // another administrator, so that the last-administrator rule is not what refuses
    HttpClient self = sign_in("admin");
    const std::int64_t self_id = m_last_user_id;
    const std::string path = "/admin/users/" + std::to_string(self_id);

    HttpResponse answer = self.post_form(path, {{"role", "technicien"}, {"nom", "Nouveau nom"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Vous ne pouvez pas changer votre propre rôle."));
    EXPECT_EQ(stored_user(self_id)->role, "admin");
    EXPECT_NE(stored_user(self_id)->nom, "Nouveau nom");

    answer = self.post_form(path, {{"role", "admin"}, {"nom", "Nouveau nom"}});
    EXPECT_TRUE(shows(answer.body, "Utilisateur mis à jour"));
    EXPECT_EQ(stored_user(self_id)->nom, "Nouveau nom");
}

TEST_F(AdminPages, AValidationProblemOfAnEditIsShownAndNothingChanges)
{
    HttpClient admin = sign_in("admin");
    sign_in("technicien");
    const std::int64_t technician = m_last_user_id;
    const HttpResponse answer =
        admin.post_form("/admin/users/" + std::to_string(technician), {{"password", "court1"}, {"nom", "Autre"}});
    EXPECT_TRUE(shows(answer.body, "password : 8 caractère(s) minimum"));
    EXPECT_NE(stored_user(technician)->nom, "Autre");
}

TEST_F(AdminPages, DeletingOneselfIsRefusedOnTheAccountForm)
{
    HttpClient admin = sign_in("admin");
    const std::int64_t self_id = m_last_user_id;
    const HttpResponse answer = admin.post_form("/admin/users/" + std::to_string(self_id) + "/delete", {});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Vous ne pouvez pas supprimer votre propre compte"));
    EXPECT_TRUE(has_markup(answer.body, "action=\"/admin/users/" + std::to_string(self_id) + "\""));
    EXPECT_TRUE(stored_user(self_id).has_value());
}

TEST_F(AdminPages, DeletesAnotherAccount)
{
    HttpClient admin = sign_in("admin");
    sign_in("caissier");
    const std::int64_t cashier = m_last_user_id;
    const HttpResponse answer = admin.post_form("/admin/users/" + std::to_string(cashier) + "/delete", {});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/admin/users");
    EXPECT_FALSE(stored_user(cashier).has_value());
}

TEST_F(AdminPages, DeletingAnUnknownAccountShowsTheMessageOnAnEmptyForm)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/users/999/delete", {});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Utilisateur introuvable"));
}

// ---- Settings.

TEST_F(AdminPages, SettingsHomeListsEveryShop)
{
    add_boutique("Plateau");
    add_boutique("Yopougon");
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get("/admin/settings");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Plateau"));
    EXPECT_TRUE(shows(answer.body, "Yopougon"));
    EXPECT_TRUE(has_markup(answer.body, "href=\"/admin/boutiques/new\""));
}

TEST_F(AdminPages, GeneralSettingsShowTheStoredValues)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get("/admin/settings/general");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(has_markup(answer.body, "value=\"+225\""));
    EXPECT_TRUE(has_markup(answer.body, "<option value=\"CI\" data-phone=\"+225\" data-currency=\"XOF\" selected>"));
}

TEST_F(AdminPages, SavingGeneralSettingsKeepsWhatWasLeftEmpty)
{
    ASSERT_TRUE(core::save_settings(std::nullopt, std::string("EUR"), std::nullopt).ok);
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.post_form("/admin/settings/general",
        {{"default_country_code", "225"}, {"default_currency", ""}, {"default_country", "sn"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Paramètres enregistrés"));
    const core::GeneralSettings stored = core::get_settings();
    EXPECT_EQ(stored.default_country_code, "+225");
    EXPECT_EQ(stored.default_currency, "EUR");
    EXPECT_EQ(stored.default_country, "SN");
}

TEST_F(AdminPages, AnInvalidGeneralSettingIsRefusedAndNothingIsStored)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer =
        admin.post_form("/admin/settings/general", {{"default_country_code", "+22a"}, {"default_currency", "USD"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Code pays invalide. Format attendu : '+225', '225' ou '00225'. Maximum 4 chiffres."));
    EXPECT_NE(core::get_settings().default_currency, "USD");
}

// ---- Journal.

TEST_F(AdminPages, JournalPageBeyondTheLastShowsTheLast)
{
    journal("test.entry", 120);
    HttpClient admin = sign_in("admin");
    const HttpResponse answer = admin.get("/admin/audit?action=test.&page=999");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Page 3 / 3"));
    EXPECT_TRUE(shows(answer.body, "101–120 / 120"));
    EXPECT_TRUE(has_markup(answer.body, "href=\"/admin/audit?period=7d&amp;action=test.&amp;page=2\""));
}

TEST_F(AdminPages, JournalRefusesAPageBelowOneAndAnOverlongActionFilter)
{
    HttpClient admin = sign_in("admin");
    EXPECT_EQ(admin.get("/admin/audit?page=0").status, 422);
    EXPECT_EQ(admin.get("/admin/audit?page=deux").status, 422);
    EXPECT_EQ(admin.get("/admin/audit?action=" + std::string(121, 'a')).status, 422);
}

TEST_F(AdminPages, JournalPeriodsReachBackAsFarAsTheySay)
{
    journal("test.recent", 2);
    journal("test.week", 3);
    journal("test.old", 4);
    age_entries("test.week", 3);
    age_entries("test.old", 20);
    HttpClient admin = sign_in("admin");
    const struct {
        const char* period;
        const char* total;
    } cases[] = {{"24h", "2"}, {"7d", "5"}, {"30d", "9"}, {"all", "9"}, {"365d", "5"}, {"", "5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        const HttpResponse answer = admin.get(std::string("/admin/audit?action=test.&period=") + c.period);
        ASSERT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, std::string(c.total) + " entrée(s)")) << c.total;
    }
}

TEST_F(AdminPages, JournalFilterOnAuthListsTheThreeSignInActions)
{
    HttpClient admin = sign_in("admin");  // auth.login.success
    db::Session session;
    const auto victim = user_service::create_user(session, {.username = "victime", .password = "bonmotdepasse1"});
    ASSERT_TRUE(victim.ok);
    for (int attempt = 0; attempt < user_service::ACCOUNT_MAX_FAILS; ++attempt)
        user_service::login(session, "victime", "mauvais");  // four auth.login.fail, then auth.login.locked
    const HttpResponse answer = admin.get("/admin/audit?action=auth.");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "auth.login.success"));
    EXPECT_TRUE(shows(answer.body, "auth.login.fail"));
    EXPECT_TRUE(shows(answer.body, "auth.login.locked"));
    EXPECT_FALSE(shows(answer.body, "user.created"));
    EXPECT_TRUE(shows(answer.body, "6 entrée(s)"));
}

TEST_F(AdminPages, JournalFiltersByUserAndNamesTheAuthors)
{
    HttpClient admin = sign_in("admin");
    const std::int64_t admin_id = m_last_user_id;
    db::Session session;
    ASSERT_TRUE(user_service::update_user(session, admin_id, {.nom = "Yao", .prenom = "Akissi"}).ok);
    sign_in("caissier");
    const HttpResponse answer = admin.get("/admin/audit?action=auth.&user_id=" + std::to_string(admin_id));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "1 entrée(s)"));
    EXPECT_TRUE(shows(answer.body, "Akissi Yao"));
    EXPECT_EQ(admin.get("/admin/audit?user_id=").status, 200);  // the filter's "all" choice
}
