/*
 * Checks the language switch: posting to /set-lang/<code> sets a language cookie and redirects
 * back, stores the code on a signed-in user, and decides which language pages render in. Each test
 * starts a server with the language and auth routes plus a /page-language probe. Users are created
 * straight in the database and signed in by setting their session cookie, without the login form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "db/session.h"
#include "http/admin_test_server.h"
#include "server/app.h"
#include "support/test_server.h"
#include "web/context.h"
#include "web/i18n.h"
#include "web/routes_auth.h"
#include "web/routes_language.h"
#include "web/session_cookie.h"

using ::testing::HasSubstr;

namespace {

// The exact Set-Cookie header the tests expect for English, without a Secure attribute.
const std::string LANG_COOKIE_EN = "orva_lang=en; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax";

// The language switch and the sign-in page behind the session filter, over a fresh database.
server::Application language_application()
{
    server::Application app = admin_test::application_with({web::register_language_routes, web::register_auth_routes});
    // Public probe route that answers, as plain text, with the language page_language resolves
    // from the request and its user.
    app.router.get(
        "/page-language",
        [](web::RequestContext& ctx) {
            return web::text(web::page_language(ctx.request(), ctx.user()), "text/plain; charset=utf-8");
        },
        web::public_access());
    return app;
}

// Inserts a technicien with the given stored language and a value that is not a password hash, so
// the user is signed in through signed_in_client only; returns the new id.
std::int64_t insert_user(const std::string& username, const std::string& lang)
{
    db::Session session;
    SQLite::Statement insert = session.prepare(
        "INSERT INTO users (username, hashed_password, role, actif, lang, created_at, failed_login_count) "
        "VALUES (:username, 'not-a-hash', 'technicien', 1, :lang, '2024-01-01 00:00:00.000000', 0)");
    insert.bind(":username", username);
    insert.bind(":lang", lang);
    insert.exec();
    return session.last_insert_id();
}

// Reads a user's stored language through a fresh session; the expectation fails if the id has no
// row.
std::string stored_lang(std::int64_t user_id)
{
    db::Session session;
    SQLite::Statement select = session.prepare("SELECT lang FROM users WHERE id = :id");
    select.bind(":id", user_id);
    EXPECT_TRUE(select.executeStep());
    return select.getColumn(0).getString();
}

// Signs a client in by giving it the session cookie web::session_cookie builds for the user.
support::HttpClient signed_in_client(const support::TestServer& server, std::int64_t user_id)
{
    support::HttpClient client = server.client();
    client.set_cookie("orva_session", web::session_cookie(user_id).value);
    return client;
}

} // namespace

TEST(LanguageSwitch, SetsTheCookieAndGoesBackToTheReferer)
{
    support::TestServer server(language_application);
    support::HttpClient client = server.client();
    // The Referer is an absolute URL with an encoded query; the redirect returns it unchanged and
    // the client's jar keeps orva_lang=en.
    const std::string referer = "http://127.0.0.1:" + std::to_string(server.port()) + "/repairs?status=pr%C3%AAt";
    const support::HttpResponse answer = client.post_form("/set-lang/en", {}, {{"Referer", referer}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), referer);
    EXPECT_EQ(answer.header_values("set-cookie"), std::vector<std::string>{LANG_COOKIE_EN});
    EXPECT_EQ(client.cookie("orva_lang"), "en");
}

TEST(LanguageSwitch, WithoutRefererGoesToTheDashboard)
{
    support::TestServer server(language_application);
    // With no Referer the switch falls back to /dashboard and still sets the cookie.
    const support::HttpResponse answer = server.client().post_form("/set-lang/fr", {});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/dashboard");
    EXPECT_EQ(answer.header_values("set-cookie"),
        std::vector<std::string>{"orva_lang=fr; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax"});
}

TEST(LanguageSwitch, UnsupportedLanguageOnlyRedirects)
{
    support::TestServer server(language_application);
    const std::int64_t user_id = insert_user("awa", "fr");
    // An unknown code, an upper-case code, a full name and a prefix each only redirect, set no
    // cookie and leave the stored language at fr. A fresh client each pass keeps cookies from
    // carrying over between cases.
    for (const char* lang : {"de", "EN", "english", "f"}) {
        support::HttpClient client = signed_in_client(server, user_id);
        const support::HttpResponse answer = client.post_form(std::string("/set-lang/") + lang, {}, {{"Referer", "/clients"}});
        EXPECT_EQ(answer.status, 303) << lang;
        EXPECT_EQ(answer.location(), "/clients") << lang;
        EXPECT_TRUE(answer.header_values("set-cookie").empty()) << lang;
    }
    EXPECT_EQ(stored_lang(user_id), "fr");
}

TEST(LanguageSwitch, StoresTheSignedInUsersLanguage)
{
    support::TestServer server(language_application);
    const std::int64_t user_id = insert_user("awa", "fr");
    const std::int64_t other_id = insert_user("yao", "fr");
    support::HttpClient client = signed_in_client(server, user_id);

    // Only the signed-in user's row changes; the other user keeps fr.
    const support::HttpResponse answer = client.post_form("/set-lang/en", {}, {{"Referer", "/login"}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.header_values("set-cookie"), std::vector<std::string>{LANG_COOKIE_EN});
    EXPECT_EQ(stored_lang(user_id), "en");
    EXPECT_EQ(stored_lang(other_id), "fr");

    // The stored language wins over the browser's cookie.
    client.set_cookie("orva_lang", "fr");
    EXPECT_EQ(client.get("/page-language").body, "en");
}

TEST(LanguageSwitch, CookieWinsWithoutUser)
{
    support::TestServer server(language_application);
    support::HttpClient client = server.client();
    // With no user and no cookie the login page is French; after the switch, the client's cookie
    // alone turns it English.
    EXPECT_THAT(client.get("/login").body, HasSubstr("<html lang=\"fr\""));
    client.post_form("/set-lang/en", {});
    const support::HttpResponse page = client.get("/login");
    EXPECT_THAT(page.body, HasSubstr("<html lang=\"en\""));
    EXPECT_THAT(page.body, HasSubstr("Sign in"));
}

TEST(LanguageSwitch, ADatabaseFailureStillSetsTheCookie)
{
    support::TestServer server(language_application);
    const std::int64_t user_id = insert_user("awa", "fr");
    {
        db::Session session;
        // The trigger aborts every update of users.lang, so storing the language fails; the switch
        // must still redirect and set the cookie.
        session.execute("CREATE TRIGGER refuse_lang BEFORE UPDATE OF lang ON users BEGIN SELECT RAISE(ABORT, 'non'); END");
    }
    support::HttpClient client = signed_in_client(server, user_id);
    const support::HttpResponse answer = client.post_form("/set-lang/en", {}, {{"Referer", "/login"}});
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.location(), "/login");
    EXPECT_EQ(answer.header_values("set-cookie"), std::vector<std::string>{LANG_COOKIE_EN});
    EXPECT_EQ(stored_lang(user_id), "fr");
}

TEST(LanguageSwitch, CookieIsNeverSecure)
{
    // Even with secure cookies turned on in the server's environment, the language cookie keeps
    // the same header without Secure.
    support::TestServer server(language_application, {.environment = {{"ORVA_SECURE_COOKIES", "1"}}});
    const support::HttpResponse answer = server.client().post_form("/set-lang/en", {});
    EXPECT_EQ(answer.header_values("set-cookie"), std::vector<std::string>{LANG_COOKIE_EN});
}
