/*
 * Exercises the HTTP server core through a small test application whose routes each provoke one
 * behaviour: refusals thrown as `HttpError`, unexpected exceptions, a genuinely full SQLite
 * database, form and multipart echoes, cookies, files served from disk, header injection and a
 * slow handler. A single filter answers some paths before routing. `ServerCore` writes a small CSS
 * file and a roughly 3 MiB file into a temporary directory, then starts a `TestServer`; `start`
 * can be called again to restart it with other environment variables or limits. Ordinary requests
 * go through `HttpClient`, while `RawConnection` sends exact bytes to test pipelining, malformed
 * requests, body limits and timeouts. The last tests start the installed application instead.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config.h"
#include "support/captured_log.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "web/context.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;
using support::CapturedLog;
using support::HttpResponse;
using support::RawConnection;
using support::TestServer;
using nlohmann::json;

// How many requests reached the slow route: a test waits for its request to be in progress.
std::atomic<int> slow_requests_started{0};

// The status and detail are copied into the closure, so the handler stays valid after this call
// returns. Each call of the handler throws, and the tests check how the server turns that throw
// into a JSON answer on `/api` paths and an HTML answer or sign-in redirect elsewhere.
web::Handler refuse_with(int status, std::string detail)
{
    return [status, detail](web::RequestContext&) -> web::Response { throw web::HttpError(status, detail); };
}

web::Response fail(web::RequestContext&)
{
    // The message contains `<`, `>` and `&`, so the tests can check that it is hidden in normal
    // mode and escaped in debug mode.
    throw std::runtime_error("disque <plein> & fichier");
}

web::Response echo_form(web::RequestContext& ctx)
{
    // One `name=value` line per form field, then one line per file giving its field, filename,
    // type and byte count. Only the size of a file is echoed, never its bytes.
    std::string body;
    for (const auto& [name, value] : ctx.request().form)
        body += name + "=" + value + "\n";
    for (const web::UploadedFile& file : ctx.request().files)
        body += "file " + file.field + " " + file.filename + " " + file.content_type + " "
            + std::to_string(file.content.size()) + "\n";
    return web::text(body, "text/plain; charset=utf-8");
}

web::Response echo_request(web::RequestContext& ctx)
{
    const web::Request& request = ctx.request();
    // Query pairs and cookies are echoed as arrays of pairs so that their order is kept in the
    // output.
    json query = json::array();
    for (const auto& [name, value] : request.query)
        query.push_back({name, value});
    json cookies = json::array();
    for (const auto& [name, value] : request.cookies)
        cookies.push_back({name, value});
    // The upper-case "USER-AGENT" lookup finds the "User-Agent" header that
    // `RequestArrivesDecoded` sends, so header names are matched regardless of case.
    const json body = {{"method", request.method}, {"path", request.path}, {"query_string", request.query_string},
        {"query", query}, {"cookies", cookies}, {"agent", request.header("USER-AGENT").value_or("")},
        {"peer", request.peer_address}};
    return web::json_text(body.dump());
}

// Fills a small database of its own until SQLite refuses the write: a real "database or disk is full".
web::Response fill_database(web::RequestContext&)
{
    SQLite::Database database(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // With at most 8 pages, only a few 4096-byte blobs fit, so the loop below soon fails with
    // SQLite's "database or disk is full".
    database.exec("PRAGMA max_page_count = 8");
    database.exec("CREATE TABLE filler (data BLOB)");
    // The loop has no exit; it ends only when `exec` throws, and that error is what the server
    // must answer with 503.
    while (true)
        database.exec("INSERT INTO filler (data) VALUES (randomblob(4096))");
}

web::Response sign_in(web::RequestContext& ctx)
{
    // `required` throws a validation error when the field is absent, so a form without `password`
    // answers 422 with `loc` ["body","password"].
    const std::string username = ctx.form().required("username");
    // The password is only required, never used.
    ctx.form().required("password");
    web::Response response = web::see_other("/dashboard");
    response.set_cookie(web::Cookie{.name = "orva_session", .value = "token-of-" + username, .max_age = 3600});
    return response;
}

web::Response sign_out(web::RequestContext&)
{
    web::Response response = web::see_other("/login");
    response.delete_cookie("orva_session");
    return response;
}

/// Routes that exercise the core: each refusal and failure, forms, cookies, files and filters.
server::Application core_application(std::filesystem::path file, std::filesystem::path big_file)
{
    server::Application app;
    // Returning a response here answers the request before routing; `nullopt` lets it continue to
    // the routes. The `/assets/` branch lets `StaticAssetsAreAnsweredWithoutTheFilters` show that
    // static asset routes bypass the filters.
    app.filters.push_back([](web::RequestContext& ctx) -> std::optional<web::Response> {
        if (ctx.request().path == "/filtered" || ctx.request().path.starts_with("/assets/"))
            return web::html("answered by the filter");
        return std::nullopt;
    });
    web::Router& router = app.router;
    const web::Access anyone = web::public_access();
    router.get("/api/health", [](web::RequestContext&) { return web::json_text(R"({"status":"ok"})"); }, anyone);
    // Page routes refusing with 401 are turned into redirects to sign-in. `/` and `/login` get a
    // bare `/login` target, other GET pages get a `next` target.
    router.get("/", refuse_with(401, "not_logged_in"), anyone);
    router.get("/login", refuse_with(401, "not_logged_in"), anyone);
    router.post("/login", sign_in, anyone);
    router.post("/logout", sign_out, anyone);
    router.get("/repairs", refuse_with(401, "not_logged_in"), anyone);
    router.post("/repairs", refuse_with(401, "not_logged_in"), anyone);
    router.get("/api/auth/me", refuse_with(401, "Non authentifié"), anyone);
    router.get("/admin", refuse_with(403, "Réservé à l'<admin>"), anyone);
    router.get("/api/admin", refuse_with(403, "Permission refusée"), anyone);
    // `{id:int}` rejects a non-integer segment with a 422 validation list before the handler runs.
    router.get("/clients/{id:int}", refuse_with(404, "Client introuvable"), anyone);
    router.get("/api/clients/{id:int}", refuse_with(404, "Client introuvable"), anyone);
    router.get("/teapot", refuse_with(418, "Une <théière>"), anyone);
    router.get("/boom", fail, anyone);
    router.get("/api/boom", fail, anyone);
    router.post("/full", fill_database, anyone);
    router.post("/api/full", fill_database, anyone);
    // Registered with `static_asset()` instead of public access; this is the route the filter must
    // not reach.
    router.get("/assets/{path:path}", [](web::RequestContext&) { return web::text("asset", "text/css"); },
        web::static_asset());
    // Only `/echo` is declared with `Body::Upload`; the multipart uploads of 3 MiB and 11 MiB in
    // the tests go to this route.
    router.post("/echo", echo_form, anyone, web::Body::Upload);
    router.post("/api/echo", echo_form, anyone);
    router.get("/echo", echo_request, anyone);
    // `content_type_for` gives "text/css; charset=utf-8" for the `.css` file, as
    // `FileAnswersAreReadFromDisk` expects.
    router.get("/file", [file](web::RequestContext&) { return web::file(file, web::content_type_for(file)); }, anyone);
    router.get(
        "/big-file", [big_file](web::RequestContext&) { return web::file(big_file, "application/octet-stream"); }, anyone);
    router.get(
        "/missing-file", [file](web::RequestContext&) { return web::file(file.string() + ".gone", "text/plain"); }, anyone);
    // The Location value embeds CR LF; `HeaderValuesCannotBeSplit` expects both characters
    // replaced by spaces and no extra header.
    router.get("/inject", [](web::RequestContext&) { return web::see_other("/x\r\nSet-Cookie: evil=1"); }, anyone);
    router.get(
        "/slow",
        [](web::RequestContext&) {
            // The counter is raised before the sleep, so a test waiting on it knows the request is
            // already inside the handler.
            ++slow_requests_started;
            // The 200 ms sleep keeps the request in flight while the server is stopped, and delays
            // a few connections in the concurrency test.
            std::this_thread::sleep_for(200ms);
            return web::html("slow");
        },
        anyone);
    return app;
}

/// A test server over core_application(), with a small CSS file to serve.
class ServerCore : public ::testing::Test {
protected:
    // Every test starts with default options; tests that need debug mode or other limits call
    // `start` again.
    void SetUp() override { start({}); }

    void start(support::TestServerOptions options)
    {
        // The previous server is destroyed first, so it has stopped before the files are rewritten
        // and a new one starts.
        m_server.reset();
        {
            std::ofstream out(m_files / "style.css", std::ios::binary);
            out << STYLE;
        }
        {
            std::ofstream out(m_files / "big.bin", std::ios::binary);
            out << big_content();
        }
        // The factory captures `this` only to read `m_files`, which outlives the server.
        m_server = std::make_unique<TestServer>(
            [this] { return core_application(m_files / "style.css", m_files / "big.bin"); }, options);
    }

    support::HttpClient client() const { return m_server->client(); }
    unsigned short port() const { return m_server->port(); }

    static constexpr std::string_view STYLE = "body { color: #123456; }\n";
    // Large enough to be streamed from disk rather than read into memory.
    static std::string big_content()
    {
        std::string content;
        // Stops at the first size reaching 3 MiB. The numbered lines make any misordered or
        // duplicated chunk show up as a difference.
        for (int i = 0; content.size() < 3 * 1024 * 1024; ++i)
            content += "line " + std::to_string(i) + "\n";
        return content;
    }
    // Declared before `m_server`, so it is destroyed after it: the server stops before its files
    // are removed.
    support::TempDir m_files;
    std::unique_ptr<TestServer> m_server;
};

json body_json(const HttpResponse& response)
{
    // Throws on a body that is not JSON, which fails the calling test.
    return json::parse(response.body);
}

/// The HEAD answer carries the headers of the GET answer to the same target, and no body.
void expect_head_of(const HttpResponse& head, const HttpResponse& got)
{
    EXPECT_EQ(head.status, got.status);
    EXPECT_EQ(head.header("content-type"), got.header("content-type"));
    // HEAD carries no body, so its Content-Length is compared with the size of the GET body.
    EXPECT_EQ(head.header("content-length"), std::to_string(got.body.size()));
    EXPECT_EQ(head.body, "");
}

// ---- answers ---------------------------------------------------------------------------------------------------

TEST_F(ServerCore, HeadAnswersTheHeadersOfGetWithoutBody)
{
    // This covers a small JSON answer, a file, the streamed large file and the 404 refusal.
    for (const std::string target : {"/api/health", "/file", "/big-file", "/nothing"}) {
        SCOPED_TRACE(target);
        support::HttpClient http = client();
        const HttpResponse got = http.get(target);
        expect_head_of(http.head(target), got);
    }
}

TEST_F(ServerCore, HeadKeepsTheConnectionUsable)
{
    RawConnection connection(port());
    // Both requests are sent in one write. The GET answer parses correctly only if the HEAD answer
    // put no body bytes on the wire despite its Content-Length.
    ASSERT_TRUE(connection.send("HEAD /api/health HTTP/1.1\r\nHost: t\r\n\r\nGET /api/health HTTP/1.1\r\nHost: t\r\n\r\n"));
    const HttpResponse head = connection.read_response(10s, true);
    EXPECT_EQ(head.body, "");
    const HttpResponse get = connection.read_response();
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, R"({"status":"ok"})");
}

TEST_F(ServerCore, UnauthenticatedPageVisitIsSentToSignInWithItsTarget)
{
    const HttpResponse response = client().get("/repairs?status=prêt");
    EXPECT_EQ(response.status, 303);
    // The whole path and query are percent-encoded into `next`, and `ê` becomes its UTF-8 bytes
    // %C3%AA.
    EXPECT_EQ(response.location(), "/login?next=%2Frepairs%3Fstatus%3Dpr%C3%AAt");
}

TEST_F(ServerCore, SignInRedirectKeepsAnEncodedQueryAsReceived)
{
    const HttpResponse response = client().get("/repairs?q=a%26b");
    // The query is kept as received and then encoded, so the `%` of `%26` becomes `%25`.
    EXPECT_EQ(response.location(), "/login?next=%2Frepairs%3Fq%3Da%2526b");
}

TEST_F(ServerCore, SignInRedirectHasNoTargetForPostsRootAndLogin)
{
    support::HttpClient http = client();
    // Targets are left out for a POST, `/` and `/login`, where returning after sign-in makes no
    // sense.
    for (const HttpResponse& response : {http.post_form("/repairs", {{"a", "1"}}), http.get("/"), http.get("/login")}) {
        EXPECT_EQ(response.status, 303);
        EXPECT_EQ(response.location(), "/login");
    }
}

TEST_F(ServerCore, ApiHttpErrorsStayJson)
{
    support::HttpClient http = client();
    const HttpResponse me = http.get("/api/auth/me");
    EXPECT_EQ(me.status, 401);
    EXPECT_EQ(me.header("content-type"), "application/json");
    EXPECT_EQ(me.body, R"({"detail":"Non authentifié"})");
    EXPECT_EQ(http.get("/api/admin").body, R"({"detail":"Permission refusée"})");
    const HttpResponse missing = http.get("/api/clients/4");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"detail":"Client introuvable"})");
}

TEST_F(ServerCore, PageHttpErrorsAreHtmlFragments)
{
    support::HttpClient http = client();
    const HttpResponse forbidden = http.get("/admin");
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(forbidden.header("content-type"), "text/html; charset=utf-8");
    // The 403 page gets a fixed title and the escaped detail; the apostrophe becomes `&#39;`.
    EXPECT_EQ(forbidden.body,
        "<h1>403 — Accès refusé</h1><p>Réservé à l&#39;&lt;admin&gt;</p><p><a href='/dashboard'>Retour</a></p>");
    const HttpResponse missing = http.get("/clients/4");
    EXPECT_EQ(missing.status, 404);
    // For 404, the detail is used as the title and no detail paragraph follows.
    EXPECT_EQ(missing.body, "<h1>404 — Client introuvable</h1><p><a href='/dashboard'>Retour</a></p>");
    const HttpResponse teapot = http.get("/teapot");
    EXPECT_EQ(teapot.status, 418);
    // A status without its own page falls back to "Erreur N" with the escaped detail and no back
    // link.
    EXPECT_EQ(teapot.body, "<h1>Erreur 418</h1><p>Une &lt;théière&gt;</p>");
}

TEST_F(ServerCore, RoutingRefusalsAreJsonOnEveryPath)
{
    support::HttpClient http = client();
    // Unrouted paths and wrong methods answer JSON even outside `/api`.
    for (const std::string target : {"/nothing", "/api/nothing"}) {
        const HttpResponse response = http.get(target);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.header("content-type"), "application/json");
        EXPECT_EQ(response.body, R"({"detail":"Not Found"})");
    }
    const HttpResponse wrong_method = http.request("DELETE", "/repairs");
    EXPECT_EQ(wrong_method.status, 405);
    EXPECT_EQ(wrong_method.body, R"({"detail":"Method Not Allowed"})");
}

TEST_F(ServerCore, ValidationProblemsAreListed)
{
    support::HttpClient http = client();
    const HttpResponse bad_id = http.get("/clients/abc");
    EXPECT_EQ(bad_id.status, 422);
    EXPECT_EQ(bad_id.body,
        R"({"detail":[{"loc":["path","id"],"msg":"value is not a valid integer","type":"type_error.integer"}]})");
    const HttpResponse missing_field = http.post_form("/login", {{"username", "awa"}});
    EXPECT_EQ(missing_field.status, 422);
    EXPECT_EQ(missing_field.body,
        R"({"detail":[{"loc":["body","password"],"msg":"field required","type":"value_error.missing"}]})");
}

TEST_F(ServerCore, FilterMayAnswerBeforeTheRoutes)
{
    const HttpResponse response = client().get("/filtered");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "answered by the filter");
}

// Static assets are answered before the filters: they never wait on the session's database lookup.
TEST_F(ServerCore, StaticAssetsAreAnsweredWithoutTheFilters)
{
    // Getting "asset" instead of the filter's text shows the route handler answered without the
    // filter running.
    EXPECT_EQ(client().get("/assets/orva.css").body, "asset");
}

TEST_F(ServerCore, EveryAnswerCarriesTheHardeningHeaders)
{
    support::HttpClient http = client();
    std::vector<HttpResponse> answers = {http.get("/api/health"), http.get("/nothing"), http.get("/boom"),
        http.get("/file"), http.get("/big-file"), http.head("/api/health"), http.get("/clients/4")};
    // Only the headers are sent; a Content-Length one byte over 1024 × 1024 is refused before any
    // body arrives.
    RawConnection oversized(port());
    oversized.send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1048577\r\n\r\n");
    answers.push_back(oversized.read_response());
    for (const HttpResponse& answer : answers) {
        SCOPED_TRACE(answer.status);
        EXPECT_EQ(answer.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(answer.header("x-frame-options"), "DENY");
        EXPECT_EQ(answer.header("content-security-policy"), "frame-ancestors 'none'");
        EXPECT_EQ(answer.header("referrer-policy"), "same-origin");
    }
}

TEST_F(ServerCore, FullDiskIsAnswered503)
{
    // Captures the "orva" logger only while this object lives.
    const CapturedLog log("orva");
    support::HttpClient http = client();
    const std::string message =
        "Le disque est plein : l'enregistrement n'a pas pu être fait. Libérez de la place sur le disque, puis réessayez.";
    const HttpResponse api = http.post_form("/api/full", {});
    EXPECT_EQ(api.status, 503);
    EXPECT_EQ(body_json(api), (json{{"detail", message}}));
    const HttpResponse page = http.post_form("/full", {});
    EXPECT_EQ(page.status, 503);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    // The page is a full document with a title, unlike the short fragments of `HttpError`.
    EXPECT_THAT(page.body, HasSubstr("<h1>503 — Disque plein</h1>\n<p>" + message + "</p>"));
    EXPECT_THAT(page.body, HasSubstr("<title>Disque plein</title>"));
    EXPECT_THAT(log.text(), HasSubstr("Disque plein sur POST /full"));
}

// ---- unexpected errors -----------------------------------------------------------------------------------------

TEST_F(ServerCore, UnexpectedErrorIsLoggedAndAnsweredWithoutDetails)
{
    const CapturedLog log("orva");
    support::HttpClient http = client();
    const HttpResponse api = http.get("/api/boom");
    EXPECT_EQ(api.status, 500);
    EXPECT_EQ(api.body, R"({"detail":"Erreur serveur"})");

    const HttpResponse page = http.get("/boom");
    EXPECT_EQ(page.status, 500);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_THAT(page.body, HasSubstr("<title>Erreur 500</title>"));
    EXPECT_THAT(page.body, HasSubstr("href=\"/static/orva.css\""));
    EXPECT_THAT(page.body, HasSubstr("<h1>500 — Erreur serveur</h1>"));
    EXPECT_THAT(page.body,
        HasSubstr("Une erreur inattendue est survenue. Le détail a été enregistré dans le<br>"
                  "journal de l'application."));
    EXPECT_THAT(page.body, HasSubstr("<a href=\"/dashboard\">← Retour</a>"));
    // Neither the exception text nor the traceback section leaks outside debug mode.
    EXPECT_THAT(page.body, Not(HasSubstr("disque")));
    EXPECT_THAT(page.body, Not(HasSubstr("Traceback complet")));

    const std::string logged = log.text();
    EXPECT_THAT(logged,
        HasSubstr("Exception non gérée sur GET /api/boom\nstd::runtime_error: disque <plein> & fichier"));
    EXPECT_THAT(logged, HasSubstr("Exception non gérée sur GET /boom\n"));
}

TEST_F(ServerCore, UnexpectedErrorShowsDetailsInDebugMode)
{
    // Restarts the server with `ORVA_DEBUG` set.
    start({.environment = {{"ORVA_DEBUG", "1"}}});
    support::HttpClient http = client();
    const json api = body_json(http.get("/api/boom"));
    EXPECT_EQ(api, (json{{"detail", "Erreur serveur"}, {"type", "std::runtime_error"}, {"error", "disque <plein> & fichier"}}));
    // The text comparison also pins the key order, which the JSON comparison above ignores.
    EXPECT_EQ(http.get("/api/boom").body,
        R"({"detail":"Erreur serveur","type":"std::runtime_error","error":"disque <plein> & fichier"})");

    const HttpResponse page = http.get("/boom");
    EXPECT_EQ(page.status, 500);
    EXPECT_THAT(page.body, HasSubstr("<strong>std::runtime_error</strong> sur GET /boom"));
    EXPECT_THAT(page.body, HasSubstr("<div class=\"alert alert-error\"><strong>Message :</strong>"));
    EXPECT_THAT(page.body, HasSubstr("disque &lt;plein&gt; &amp; fichier"));
    EXPECT_THAT(page.body, HasSubstr("<summary>Traceback complet</summary>"));
    // The raw message never appears; only its escaped form does.
    EXPECT_THAT(page.body, Not(HasSubstr("<plein>")));
}

// ---- requests: query, cookies, forms, files ---------------------------------------------------------------------

TEST_F(ServerCore, RequestArrivesDecoded)
{
    support::HttpClient http = client();
    http.set_cookie("orva_lang", "en");
    // "c+d" has no `=`, so it decodes to name "c d" with an empty value, while `query_string`
    // stays raw.
    const json echoed = body_json(http.get("/echo?a=1&b=%C3%A9&c+d", {{"User-Agent", "tests"}}));
    EXPECT_EQ(echoed["method"], "GET");
    EXPECT_EQ(echoed["path"], "/echo");
    EXPECT_EQ(echoed["query_string"], "a=1&b=%C3%A9&c+d");
    EXPECT_EQ(echoed["query"], json::parse(R"([["a","1"],["b","é"],["c d",""]])"));
    EXPECT_EQ(echoed["cookies"], json::parse(R"([["orva_lang","en"]])"));
    EXPECT_EQ(echoed["agent"], "tests");
    EXPECT_EQ(echoed["peer"], "127.0.0.1");
}

TEST_F(ServerCore, ReadsUrlencodedAndMultipartForms)
{
    support::HttpClient http = client();
    // The client encodes `&` and `=` inside the value, and the server decodes them back into one
    // field.
    EXPECT_EQ(http.post_form("/echo", {{"nom", "Koné"}, {"note", "a&b=c"}}).body, "nom=Koné\nnote=a&b=c\n");
    const HttpResponse multipart = http.post_multipart("/echo", {{"nom", "Awa"}},
        {web::UploadedFile{.field = "photo", .filename = "p.jpg", .content_type = "image/jpeg",
            .content = std::string(3 * 1024 * 1024, 'j')}});
    EXPECT_EQ(multipart.status, 200);
    EXPECT_EQ(multipart.body, "nom=Awa\nfile photo p.jpg image/jpeg 3145728\n");
}

TEST_F(ServerCore, MalformedFormBodyIsRefusedWith400)
{
    support::HttpClient http = client();
    const HttpResponse page = http.request("POST", "/echo", "x", "multipart/form-data");
    EXPECT_EQ(page.status, 400);
    EXPECT_EQ(page.body, "<h1>Erreur 400</h1><p>Corps multipart sans délimiteur (boundary) valide</p>");
    const HttpResponse api = http.request("POST", "/api/echo", "--b\r\nbroken", "multipart/form-data; boundary=b");
    EXPECT_EQ(api.status, 400);
    EXPECT_EQ(api.body, R"({"detail":"Corps multipart mal formé"})");
}

TEST_F(ServerCore, CookiesAreSetAndDeleted)
{
    support::HttpClient http = client();
    const HttpResponse signed_in = http.post_form("/login", {{"username", "awa"}, {"password", "x"}});
    // The handler sets only name, value and max-age; Path, HttpOnly and SameSite=Lax are added to
    // the header.
    EXPECT_EQ(signed_in.header("set-cookie"), "orva_session=token-of-awa; Max-Age=3600; Path=/; HttpOnly; SameSite=Lax");
    EXPECT_EQ(http.cookie("orva_session"), "token-of-awa");
    const HttpResponse signed_out = http.post_form("/logout", {});
    // Deletion sends an empty value with Max-Age=0 and an Expires at the epoch.
    EXPECT_EQ(signed_out.header("set-cookie"),
        "orva_session=; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/; HttpOnly; SameSite=Lax");
    EXPECT_EQ(http.cookie("orva_session"), std::nullopt);
}

TEST_F(ServerCore, FileAnswersAreReadFromDisk)
{
    support::HttpClient http = client();
    const HttpResponse file = http.get("/file");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.header("content-type"), "text/css; charset=utf-8");
    EXPECT_EQ(file.header("content-length"), std::to_string(STYLE.size()));
    EXPECT_EQ(file.body, STYLE);
    const HttpResponse gone = http.get("/missing-file");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, R"({"detail":"Not Found"})");
}

TEST_F(ServerCore, LargeFilesAreStreamed)
{
    support::HttpClient http = client();
    const HttpResponse file = http.get("/big-file");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.header("content-length"), std::to_string(big_content().size()));
    // `EXPECT_TRUE` keeps a failure from printing two 3 MiB strings.
    EXPECT_TRUE(file.body == big_content());
    const HttpResponse head = http.head("/big-file");
    EXPECT_EQ(head.header("content-length"), std::to_string(big_content().size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(ServerCore, HeaderValuesCannotBeSplit)
{
    const HttpResponse response = client().get("/inject");
    EXPECT_EQ(response.status, 303);
    EXPECT_EQ(response.header("set-cookie"), std::nullopt);
    EXPECT_EQ(response.location(), "/x  Set-Cookie: evil=1");
}

TEST_F(ServerCore, AccessLineIsLoggedPerRequestWithoutQuery)
{
    const CapturedLog log("orva.access");
    client().get("/echo?telephone=0707070707");
    client().head("/api/health");
    const std::string logged = log.text();
    EXPECT_THAT(logged, HasSubstr("GET /echo 200 "));
    EXPECT_THAT(logged, HasSubstr("HEAD /api/health 200 "));
    EXPECT_THAT(logged, HasSubstr(" ms"));
    // The query, here carrying a phone number, is left out of the access line.
    EXPECT_THAT(logged, Not(HasSubstr("0707070707")));
}

// ---- the connection ---------------------------------------------------------------------------------------------

TEST_F(ServerCore, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder)
{
    RawConnection connection(port());
    ASSERT_TRUE(connection.send("GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(connection.read_response().status, 200);
    // Two pipelined requests must be answered in the order they were sent.
    ASSERT_TRUE(connection.send("GET /nothing HTTP/1.1\r\nHost: t\r\n\r\nGET /teapot HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(connection.read_response().status, 404);
    EXPECT_EQ(connection.read_response().status, 418);
}

TEST_F(ServerCore, ClosesWhenTheClientAsksIt)
{
    RawConnection connection(port());
    ASSERT_TRUE(connection.send("GET /api/health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
    const HttpResponse response = connection.read_response();
    EXPECT_EQ(response.header("connection"), "close");
    EXPECT_TRUE(connection.closed_by_server(5s));
}

TEST_F(ServerCore, AnswersExpectContinue)
{
    RawConnection connection(port());
    // The body is held back until the server sends its interim 100 answer.
    ASSERT_TRUE(connection.send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
    const HttpResponse interim = connection.read_response();
    EXPECT_EQ(interim.status, 100);
    ASSERT_TRUE(connection.send("a=1"));
    const HttpResponse response = connection.read_response();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "a=1\n");
}

struct MalformedCase {
    std::string_view name;
    std::string bytes;
    int status;
    std::string_view detail;
};

// The limits cross by one byte: 1048577 = 1024 × 1024 + 1, 12582913 = 12 × 1024 × 1024 + 1, and
// chunk size 0x100001 = 1048577. The header case adds 17 KiB to a single line.
const std::vector<MalformedCase> MALFORMED = {
    {"garbage", "GARBAGE\r\n\r\n", 400, "Requête HTTP invalide"},
    {"bad version", "GET / HTTP/9\r\n\r\n", 400, "Requête HTTP invalide"},
    {"space in target", "GET /a b HTTP/1.1\r\nHost: t\r\n\r\n", 400, "Requête HTTP invalide"},
    {"bad content length", "POST /echo HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400, "Requête HTTP invalide"},
    {"bad chunk", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, "Requête HTTP invalide"},
    {"oversized header", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(17 * 1024, 'x') + "\r\n\r\n", 431,
        "En-têtes de requête trop volumineux"},
    {"declared body over the limit", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1048577\r\n\r\n", 413,
        "Corps de requête trop volumineux"},
    {"declared multipart body over its limit",
        "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 12582913\r\n\r\n",
        413, "Corps de requête trop volumineux"},
    {"chunked body over the limit",
        "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n" + std::string(0x100001, 'a')
            + "\r\n0\r\n\r\n",
        413, "Corps de requête trop volumineux"},
};

TEST_F(ServerCore, RefusesMalformedAndOversizedRequestsThenCloses)
{
    for (const MalformedCase& c : MALFORMED) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh connection, because each refusal closes the one it arrived on.
        RawConnection connection(port());
        connection.send(c.bytes);
        const HttpResponse response = connection.read_response();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, (json{{"detail", c.detail}}.dump()));
        EXPECT_EQ(response.header("connection"), "close");
        EXPECT_TRUE(connection.closed_by_server(5s));
    }
}

TEST_F(ServerCore, RefusesMalformedPathsButKeepsTheConnection)
{
    RawConnection connection(port());
    // `%zz` is not a valid escape; `%2e%2e` decodes to `..`. Both requests are answered on the
    // same connection.
    ASSERT_TRUE(connection.send("GET /%zz HTTP/1.1\r\nHost: t\r\n\r\nGET /static/%2e%2e/x HTTP/1.1\r\nHost: t\r\n\r\n"));
    const HttpResponse bad_escape = connection.read_response();
    EXPECT_EQ(bad_escape.status, 400);
    EXPECT_EQ(bad_escape.body, R"({"detail":"Chemin de requête mal encodé"})");
    const HttpResponse dot_dot = connection.read_response();
    EXPECT_EQ(dot_dot.status, 400);
    EXPECT_EQ(dot_dot.body, R"({"detail":"Chemin de requête invalide"})");
}

// A multipart body of one file, `size` bytes in all.
std::string multipart_of_size(std::size_t size)
{
    const std::string start = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n";
    const std::string end = "\r\n--b--\r\n";
    // `size` must be at least the framing length, or the unsigned subtraction wraps around.
    return start + std::string(size - start.size() - end.size(), 'x') + end;
}

std::string upload_head(std::size_t size)
{
    // `Expect: 100-continue` makes the server decide to accept or refuse from the headers, before
    // any body is sent.
    return "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
        + std::to_string(size) + "\r\nExpect: 100-continue\r\n\r\n";
}

TEST_F(ServerCore, CapsTheBodiesInFlight)
{
    // With 100 KiB for all bodies in flight, two 80 KiB uploads cannot be received at the same
    // time.
    start({.limits = {.bodies_in_flight_bytes = 100 * 1024}});
    constexpr std::size_t SIZE = 80 * 1024;
    RawConnection first(port());
    ASSERT_TRUE(first.send(upload_head(SIZE)));
    ASSERT_EQ(first.read_response().status, 100);  // its room is taken before it is asked to send

    RawConnection second(port());
    ASSERT_TRUE(second.send(upload_head(SIZE)));
    const HttpResponse busy = second.read_response();
    EXPECT_EQ(busy.status, 503);
    // The refusal tells the client to retry after 5 seconds.
    EXPECT_EQ(busy.header("retry-after"), "5");
    EXPECT_EQ(busy.body, (json{{"detail", "Serveur occupé à recevoir d'autres données : réessayez dans un instant."}}.dump()));

    ASSERT_TRUE(first.send(multipart_of_size(SIZE)));
    const HttpResponse uploaded = first.read_response();
    EXPECT_EQ(uploaded.status, 200);
    EXPECT_TRUE(uploaded.body.starts_with("file f x.bin ")) << uploaded.body;
    RawConnection third(port());
    ASSERT_TRUE(third.send(upload_head(SIZE)));
    // Once the first upload is answered its room is released, so a new upload of the same size is
    // accepted.
    EXPECT_EQ(third.read_response().status, 100);
}

TEST_F(ServerCore, AcceptsMultipartBodiesUpToTheirOwnLimit)
{
    const std::string content(11 * 1024 * 1024, 'p');
    const HttpResponse response = client().post_multipart(
        "/echo", {}, {web::UploadedFile{.field = "photo", .filename = "big.png", .content_type = "image/png", .content = content}});
    EXPECT_EQ(response.status, 200);
    // 11 × 1024 × 1024 = 11534336 bytes.
    EXPECT_EQ(response.body, "file photo big.png image/png 11534336\n");
}

TEST_F(ServerCore, DropsSilentAndSlowClientsWithoutBlockingOthers)
{
    // `silent` sends nothing, `slow` stops in the middle of its head, and `idle` stays open after
    // one complete request. Each of them must hit one of these short timeouts.
    start({.limits = {.head_timeout = 400ms, .request_timeout = 400ms, .idle_timeout = 200ms}});
    RawConnection silent(port());
    RawConnection slow(port());
    ASSERT_TRUE(slow.send("GET /api/health HTTP/1.1\r\nHo"));
    RawConnection idle(port());
    ASSERT_TRUE(idle.send("GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(idle.read_response().status, 200);

    // A normal client is still served while the three stalled connections are open.
    EXPECT_EQ(client().get("/api/health").status, 200);

    EXPECT_TRUE(silent.closed_by_server(5s));
    EXPECT_TRUE(slow.closed_by_server(5s));
    EXPECT_TRUE(idle.closed_by_server(5s));
    EXPECT_EQ(client().get("/api/health").status, 200);
}

TEST_F(ServerCore, ServesManyConcurrentConnections)
{
    constexpr int CLIENTS = 48;
    constexpr int REQUESTS = 10;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        clients.emplace_back([this, i, &answered] {
            RawConnection connection(port());
            for (int r = 0; r < REQUESTS; ++r) {
                // Every eighth client opens with `/slow`, so slow handlers run alongside the fast
                // requests.
                const std::string target = (r == 0 && i % 8 == 0) ? "/slow" : "/echo?client=" + std::to_string(i);
                // A failed send returns early, which leaves `answered` short and fails the final
                // check.
                if (!connection.send("GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n"))
                    return;
                const HttpResponse response = connection.read_response();
                if (response.status == 200)
                    ++answered;
            }
        });
    }
    for (std::thread& thread : clients)
        thread.join();
    EXPECT_EQ(answered.load(), CLIENTS * REQUESTS);
}

TEST_F(ServerCore, StopWaitsForRequestsInProgress)
{
    std::atomic<int> status{0};
    // The counter is shared across tests, so only a change from this value counts as this test's
    // request.
    const int started_before = slow_requests_started;
    std::thread slow([this, &status] { status = client().get("/slow").status; });
    support::wait_until([started_before] { return slow_requests_started != started_before; }, 10s);
    // Stops the server while the handler is still sleeping; the request must still be answered
    // with 200.
    m_server.reset();
    slow.join();
    EXPECT_EQ(status.load(), 200);
}

// ---- the whole application -------------------------------------------------------------------------------------

std::optional<std::filesystem::path> any_static_file()
{
    // Returns the first regular file under `web/static` next to the executable, relative to that
    // directory. Returns `nullopt` when the directory is missing or holds no file, and the test is
    // then skipped.
    const std::filesystem::path root = core::executable_dir() / "web" / "static";
    if (!std::filesystem::is_directory(root))
        return std::nullopt;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            return std::filesystem::relative(entry.path(), root);
    return std::nullopt;
}

TEST(ServerApplication, HealthAnswersGetAndHead)
{
    TestServer server(support::installed_shop());
    support::HttpClient http = server.client();
    const HttpResponse got = http.get("/api/health");
    EXPECT_EQ(got.status, 200);
    // The `service` field carries the configured company name.
    EXPECT_EQ(body_json(got), (json{{"status", "ok"}, {"service", core::config().company_name}}));
    expect_head_of(http.head("/api/health"), got);
}

TEST(ServerApplication, ServesStaticFilesWithTheirType)
{
    const std::optional<std::filesystem::path> file = any_static_file();
    if (!file)
        GTEST_SKIP() << "no static file in the build tree";
    TestServer server(support::installed_shop());
    const HttpResponse response = server.client().get("/static/" + file->generic_string());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-type"), web::content_type_for(*file));
    EXPECT_EQ(response.body.size(), std::filesystem::file_size(core::executable_dir() / "web" / "static" / *file));
    // An encoded `..` that would climb out of the static directory is refused with 400.
    EXPECT_EQ(server.client().get("/static/%2e%2e/%2e%2e/CMakeCache.txt").status, 400);
}

} // namespace
