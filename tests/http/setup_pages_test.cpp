#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/admin_test_server.h"
#include "services/user_service.h"
#include "web/routes_setup.h"

using admin_test::AdminServer;
using support::HttpClient;
using support::HttpResponse;

namespace {

class SetupPages : public AdminServer {
protected:
    /// Step 1 done: the shop exists.
    void create_shop(HttpClient& client)
    {
        const HttpResponse answer = client.post_form("/setup", {{"nom_boutique", "Atelier du Plateau"}});
        ASSERT_EQ(answer.status, 303);
        ASSERT_EQ(answer.location(), "/setup/admin");
    }
};

web::NameValues admin_form(std::string username, std::string password, std::string confirmation)
{
    return {{"username", std::move(username)}, {"password", std::move(password)},
        {"password_confirm", std::move(confirmation)}, {"nom", "Kouassi"}, {"prenom", "Awa"}, {"email", ""},
        {"lang", "en"}};
}

struct AdminRefusal {
    std::string_view name;
    std::string username, password, confirmation, message;
};

const AdminRefusal ADMIN_REFUSALS[] = {
    {"name too short", "ab", "motdepasse1", "motdepasse1", "Identifiant invalide (3+ caractères, sans espace)"},
    {"name with a space", "awa k", "motdepasse1", "motdepasse1", "Identifiant invalide (3+ caractères, sans espace)"},
    {"blank name", "   ", "motdepasse1", "motdepasse1", "Identifiant invalide (3+ caractères, sans espace)"},
    {"name checked before the passwords", "ab", "a", "b", "Identifiant invalide (3+ caractères, sans espace)"},
    {"passwords differ", "awa", "motdepasse1", "motdepasse2", "Les deux mots de passe ne correspondent pas"},
    {"mismatch checked before the rules", "awa", "court", "autre", "Les deux mots de passe ne correspondent pas"},
    {"six characters", "awa", "abc123", "abc123", "Le mot de passe doit contenir au moins 8 caractères"},
    {"eight digits", "awa", "12345678", "12345678", "Le mot de passe doit contenir au moins une lettre"},
    {"eight letters", "awa", "abcdefgh", "abcdefgh", "Le mot de passe doit contenir au moins un chiffre"},
    {"accented letters are not ASCII letters", "awa", "éèàùç1234", "éèàùç1234",
        "Le mot de passe doit contenir au moins une lettre"},
};

} // namespace

// ---- Step 1: the shop.

TEST_F(SetupPages, WelcomePageOpensOnAFreshInstallation)
{
    const HttpResponse answer = m_server->client().get("/setup");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Bienvenue dans ORVA Rivovod"));
    EXPECT_TRUE(has_markup(answer.body, "<option value=\"CI\" data-phone=\"+225\" data-currency=\"XOF\" selected>"));
    EXPECT_TRUE(has_markup(answer.body, "aria-current=\"step\""));
}

TEST_F(SetupPages, AnEmptyShopNameIsRefusedKeepingWhatWasTyped)
{
    HttpClient client = m_server->client();
    const HttpResponse answer = client.post_form("/setup",
        {{"nom_boutique", "   "}, {"ville", "Bouaké"}, {"pays", "SN"}, {"currency", "XOF"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(shows(answer.body, "Le nom de la boutique est obligatoire"));
    EXPECT_TRUE(has_markup(answer.body, "value=\"Bouaké\""));
    EXPECT_TRUE(has_markup(answer.body, "<option value=\"SN\" data-phone=\"+221\" data-currency=\"XOF\" selected>"));
    EXPECT_TRUE(shops().empty());
}

TEST_F(SetupPages, AMissingShopNameIsAMalformedRequest)
{
    EXPECT_EQ(m_server->client().post_form("/setup", {{"ville", "Abidjan"}}).status, 422);
}

TEST_F(SetupPages, CreatesOneShopEvenWhenPostedTwice)
{
    HttpClient client = m_server->client();
    const web::NameValues form = {{"nom_boutique", "  Atelier du Plateau "}, {"ville", " Abidjan "},
        {"adresse", ""}, {"telephone", "0707070707"}, {"pays", " sn "}, {"currency", "xof"}};
    EXPECT_EQ(client.post_form("/setup", form).location(), "/setup/admin");
    EXPECT_EQ(client.post_form("/setup", form).location(), "/setup/admin");
    const std::vector<records::Boutique> created = shops();
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].nom, "Atelier du Plateau");
    EXPECT_EQ(created[0].ville, "Abidjan");
    EXPECT_EQ(created[0].adresse, std::nullopt);
    EXPECT_EQ(created[0].pays, "SN");
    EXPECT_EQ(created[0].currency, "XOF");
    EXPECT_TRUE(created[0].actif);
}

TEST_F(SetupPages, CountryAndCurrencyDefaultToCoteDIvoire)
{
    HttpClient client = m_server->client();
    create_shop(client);
    const std::vector<records::Boutique> created = shops();
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].pays, "CI");
    EXPECT_EQ(created[0].currency, "XOF");
}

TEST_F(SetupPages, ControlCharactersOfTheFormAreDropped)
{
    HttpClient client = m_server->client();
    const web::NameValues form = {{"nom_boutique", std::string("Atelier\0 du\x1b Plateau", 20)},
        {"ville", "Abid\tjan\r\n"}, {"adresse", std::string("\x01\x02", 2)}};
    ASSERT_EQ(client.post_form("/setup", form).location(), "/setup/admin");
    const std::vector<records::Boutique> created = shops();
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].nom, "Atelier du Plateau");
    EXPECT_EQ(created[0].ville, "Abidjan");
    EXPECT_EQ(created[0].adresse, std::nullopt);
}

// ---- Step 2: the administrator.

TEST_F(SetupPages, AdministratorStepNeedsTheShopFirst)
{
    HttpClient client = m_server->client();
    const HttpResponse answer = client.get("/setup/admin");
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/setup");
    create_shop(client);
    EXPECT_EQ(client.get("/setup/admin").status, 200);
}

TEST_F(SetupPages, AdministratorRefusalsComeInTheirOrder)
{
    HttpClient client = m_server->client();
    create_shop(client);
    for (const AdminRefusal& c : ADMIN_REFUSALS) {
        SCOPED_TRACE(c.name);
        const HttpResponse answer = client.post_form("/setup/admin", admin_form(c.username, c.password, c.confirmation));
        ASSERT_EQ(answer.status, 200);
        EXPECT_TRUE(shows(answer.body, c.message));
    }
    EXPECT_EQ(account_count(), 0);
}

TEST_F(SetupPages, ARefusalKeepsTheValuesButNeverThePasswords)
{
    HttpClient client = m_server->client();
    create_shop(client);
    const HttpResponse answer = client.post_form("/setup/admin", admin_form(" Awa.K ", "secret-42x", "secret-42y"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(has_markup(answer.body, "value=\"awa.k\""));
    EXPECT_TRUE(has_markup(answer.body, "value=\"Kouassi\""));
    EXPECT_TRUE(has_markup(answer.body, "name=\"lang\" value=\"en\" checked"));
    EXPECT_FALSE(has_markup(answer.body, "secret-42"));
}

TEST_F(SetupPages, AMissingPasswordFieldIsAMalformedRequest)
{
    HttpClient client = m_server->client();
    create_shop(client);
    EXPECT_EQ(client.post_form("/setup/admin", {{"username", "awa"}, {"password", "motdepasse1"}}).status, 422);
}

TEST_F(SetupPages, CreatesTheAdministratorSignsThemInAndClosesTheWizard)
{
    HttpClient client = m_server->client();
    create_shop(client);
    const HttpResponse answer = client.post_form("/setup/admin", admin_form("  Awa.Kouassi ", "atelier2024", "atelier2024"));
    ASSERT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/setup/done");
    EXPECT_TRUE(client.cookie("orva_session").has_value());

    db::Session session;
    const std::vector<records::User> created = user_service::list_users(session);
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].username, "awa.kouassi");
    EXPECT_EQ(created[0].role, "admin");
    const std::vector<records::Boutique> boutiques = shops();
    ASSERT_EQ(boutiques.size(), 1U);
    EXPECT_EQ(created[0].boutique_id, boutiques[0].id);
    EXPECT_EQ(created[0].lang, "en");
    EXPECT_EQ(created[0].email, std::nullopt);
    EXPECT_TRUE(user_service::login(session, "awa.kouassi", "atelier2024").ok);

    const HttpResponse done = client.get("/setup/done");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has_markup(done.body, "<code>awa.kouassi</code>"));
    EXPECT_TRUE(shows(done.body, "Atelier du Plateau"));

    for (const char* path : {"/setup", "/setup/admin"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(client.get(path).location(), "/login");
    }
    EXPECT_EQ(client.post_form("/setup", {{"nom_boutique", "Deuxième"}}).location(), "/login");
    EXPECT_EQ(client.post_form("/setup/admin", admin_form("autre", "atelier2024", "atelier2024")).location(), "/login");
    EXPECT_EQ(shops().size(), 1U);
    EXPECT_EQ(account_count(), 1);
}

TEST_F(SetupPages, OfSimultaneousWizardsOneCreatesTheAdministrator)
{
    HttpClient first = m_server->client();
    create_shop(first);
    constexpr int WIZARDS = 8;
    std::vector<HttpResponse> answers(WIZARDS);
    std::vector<std::thread> wizards;
    for (int i = 0; i < WIZARDS; ++i)
        wizards.emplace_back([&, i] {
            answers[i] = m_server->client().post_form("/setup/admin",
                admin_form("admin" + std::to_string(i), "atelier2024", "atelier2024"));
        });
    for (std::thread& wizard : wizards)
        wizard.join();

    int signed_in = 0;
    for (const HttpResponse& answer : answers) {
        ASSERT_EQ(answer.status, 303);
        if (answer.location() == "/setup/done")
            ++signed_in;
        else
            EXPECT_EQ(answer.location(), "/login");
    }
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(account_count(), 1);
}

TEST_F(SetupPages, AnUnknownLanguageKeepsFrench)
{
    HttpClient client = m_server->client();
    create_shop(client);
    web::NameValues form = admin_form("awa", "atelier2024", "atelier2024");
    form.back().second = "de";
    ASSERT_EQ(client.post_form("/setup/admin", form).status, 303);
    db::Session session;
    const std::vector<records::User> accounts = user_service::list_users(session);
    ASSERT_EQ(accounts.size(), 1U);
    EXPECT_EQ(accounts[0].lang, "fr");
}

TEST_F(SetupPages, DonePageNeedsASignedInUser)
{
    const HttpResponse answer = m_server->client().get("/setup/done");
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/login");
}

TEST(SetupPasswordRules, FirstBrokenRuleGivesTheMessage)
{
    EXPECT_EQ(web::password_problem("a1"), "Le mot de passe doit contenir au moins 8 caractères");
    EXPECT_EQ(web::password_problem("abcdefg1"), std::nullopt);
    EXPECT_EQ(web::password_problem("ABCDEFGH1"), std::nullopt);
}
