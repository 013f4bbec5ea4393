#include <gtest/gtest.h>

#include <chrono>

#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/auth.h"
#include "services/user_service.h"
#include "support/test_server.h"
#include "support/workshop_rows.h"

using support::ADMIN_PASSWORD;
using support::HttpClient;
using support::TestServer;

namespace {

support::HttpResponse sign_in(HttpClient& client, const std::string& username, const std::string& password,
    const std::string& next = "")
{
    return client.post_form("/login", {{"username", username}, {"password", password}, {"next", next}});
}

} // namespace

TEST(SignIn, DefaultAdministratorSignsInAndOut)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    EXPECT_EQ(client.get("/dashboard").location(), "/login?next=%2Fdashboard");

    const auto signed_in = sign_in(client, "kadrix", ADMIN_PASSWORD, "/dashboard");
    EXPECT_EQ(signed_in.status, 303);
    EXPECT_EQ(signed_in.location(), "/dashboard");
    const std::vector<std::string> cookies = signed_in.header_values("set-cookie");
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].rfind("orva_session=", 0), 0u);
    for (const char* attribute : {"Max-Age=43200", "Path=/", "HttpOnly", "SameSite=Lax"})
        EXPECT_NE(cookies[0].find(attribute), std::string::npos) << attribute;
    EXPECT_EQ(cookies[0].find("Secure"), std::string::npos);

    const auto dashboard = client.get("/dashboard");
    EXPECT_EQ(dashboard.status, 200);
    EXPECT_NE(dashboard.body.find("Tableau de bord"), std::string::npos);

    const auto out = client.get("/logout");
    EXPECT_EQ(out.location(), "/login");
    EXPECT_NE(out.header_values("set-cookie").at(0).find("orva_session=;"), std::string::npos);
    EXPECT_EQ(client.get("/dashboard").status, 303);
}

TEST(SignIn, RefusalShowsTheFormWithTheMessage)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    const auto refused = sign_in(client, "kadrix", "mauvais", "/repairs");
    EXPECT_EQ(refused.status, 200);
    EXPECT_NE(refused.body.find("Identifiants incorrects"), std::string::npos);
    EXPECT_NE(refused.body.find(R"(name="next" value="/repairs")"), std::string::npos);
    EXPECT_FALSE(client.cookie("orva_session"));
}

TEST(SignIn, FiveWrongPasswordsLockTheAccountAndEveryAttemptIsJournaled)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    for (int attempt = 0; attempt < 4; ++attempt)
        sign_in(client, "kadrix", "mauvais");
    EXPECT_NE(sign_in(client, "kadrix", "mauvais").body.find(
                  "Compte verrouillé après 5 tentatives. Réessayez dans 15 min."),
        std::string::npos);
    EXPECT_NE(sign_in(client, "kadrix", ADMIN_PASSWORD).body.find("Réessayez dans ~14 min."), std::string::npos);
    db::Session session;
    EXPECT_EQ(audit::count_logs(session, {.action_prefix = "auth.login."}), 6);
}

TEST(SignIn, SignedInVisitorOfTheFormGoesToItsDestination)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    EXPECT_EQ(client.get("/login?next=//evil.example").body.find("evil"), std::string::npos);
    EXPECT_NE(client.get("/login?next=//evil.example").body.find(R"(value="/dashboard")"), std::string::npos);
    sign_in(client, "kadrix", ADMIN_PASSWORD);
    EXPECT_EQ(client.get("/login?next=/repairs").location(), "/repairs");
    EXPECT_EQ(client.get("/login?next=https://evil.example").location(), "/dashboard");
}

TEST(SignIn, MissingFieldIsAValidationError)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    const auto answer = client.post_form("/login", {{"username", "kadrix"}});
    EXPECT_EQ(answer.status, 422);
    EXPECT_NE(answer.body.find(R"("loc":["body","password"])"), std::string::npos);
}

TEST(Sessions, ForeignExpiredAndDeactivatedCookiesAreWorthless)
{
    TestServer server(support::installed_shop());
    const records::User tech = support::create_user("tech", "technicien");
    HttpClient client = server.client();

    client.set_cookie("orva_session", auth::make_session_token(tech.id, core::now_utc() - std::chrono::hours(13)));
    EXPECT_EQ(client.get("/dashboard").status, 303);
    client.set_cookie("orva_session", std::to_string(tech.id) + ".AAAA.forged");
    EXPECT_EQ(client.get("/dashboard").status, 303);

    sign_in(client, "tech", "motdepasse1");
    EXPECT_EQ(client.get("/dashboard").status, 200);
    ASSERT_TRUE(user_service::update_user(tech.id, {.actif = false}).ok);
    EXPECT_EQ(client.get("/dashboard").location(), "/login?next=%2Fdashboard");
}

TEST(Guards, RoleWithoutPermissionGetsTheRefusalPage)
{
    TestServer server(support::installed_shop());
    support::create_user("tech", "technicien");
    HttpClient client = server.client();
    sign_in(client, "tech", "motdepasse1");
    const auto refused = client.get("/admin/users");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body,
        "<h1>403 — Accès refusé</h1><p>forbidden:users.read</p><p><a href='/dashboard'>Retour</a></p>");
}

TEST(ApiAuth, LoginMeAndLogout)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    const auto anonymous = client.get("/api/auth/me");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.body, R"({"detail":"Non authentifié"})");

    const auto wrong = client.post_json("/api/auth/login", R"({"username": "kadrix", "password": "x"})");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.body, R"({"detail":"Identifiants incorrects"})");
    EXPECT_EQ(client.post_json("/api/auth/login", R"({"username": "kadrix"})").status, 422);
    EXPECT_EQ(client.post_json("/api/auth/login", "pas du json").status, 422);

    const auto ok = client.post_json("/api/auth/login",
        std::string(R"({"username": "KADRIX", "password": ")") + ADMIN_PASSWORD + R"("})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_NE(ok.body.find(R"("ok":true,"user":{"id":1,"username":"kadrix","email":null,"role":"admin")"),
        std::string::npos);
    const auto me = client.get("/api/auth/me");
    EXPECT_EQ(me.status, 200);
    EXPECT_NE(me.body.find(R"("prenom":"Administrateur")"), std::string::npos);

    EXPECT_EQ(client.request("POST", "/api/auth/logout").body, R"({"ok":true})");
    EXPECT_EQ(client.get("/api/auth/me").status, 401);
}

TEST(ApiAuth, DeactivatedAccountIsRefusedWithItsOwnDetail)
{
    TestServer server(support::installed_shop());
    const records::User tech = support::create_user("tech", "technicien");
    HttpClient client = server.client();
    client.set_cookie("orva_session", auth::make_session_token(tech.id));
    user_service::update_user(tech.id, {.actif = false});
    EXPECT_EQ(client.get("/api/auth/me").body, R"({"detail":"Utilisateur introuvable ou inactif"})");
}

TEST(FirstRun, EveryPageGoesToTheWizardUntilAnAccountExists)
{
    TestServer server;  // no ORVA_ADMIN_PASSWORD and no account: the wizard is the way in
    HttpClient client = server.client();
    EXPECT_EQ(client.get("/dashboard").location(), "/setup");
    EXPECT_EQ(client.get("/api/auth/me").location(), "/setup");
    EXPECT_EQ(client.get("/static/orva.css").status, 200);
    EXPECT_EQ(client.get("/offline").status, 200);
    support::create_user("premier", "admin");
    EXPECT_EQ(client.get("/dashboard").location(), "/login?next=%2Fdashboard");
}
