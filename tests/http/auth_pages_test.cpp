/*
 * Tests sign-in and sessions end to end through the HTML login form, the JSON auth API and a
 * separately spawned server process. Most tests start their own TestServer on an installed shop
 * and sign in through a form post. They read the status, the redirect target, the cookies and the
 * page text, then look at journal rows and counters through a db::Session. Two tests use threads
 * against one server: WrongSignInLoops keeps failed sign-ins running while writes proceed, and a
 * latch releases 24 visitors at once to overflow the sign-in queue. Startup checks spawn the built
 * binary with posix_spawn and read its exit status and standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/config.h"
#include "db/session.h"
#include "db/values.h"
#include "services/audit.h"
#include "services/auth.h"
#include "services/user_service.h"
#include "support/captured_log.h"
#include "support/small_disk.h"
#include "support/test_server.h"
#include "support/wait.h"
#include "support/workshop_rows.h"

using ::testing::HasSubstr;
using ::testing::Not;

// Declared by hand, as POSIX expects; server_exit_status copies this environment into the spawned
// server.
extern char** environ;

using support::ADMIN_PASSWORD;
using support::HttpClient;
using support::TestServer;

namespace {

// Posts the HTML login form. An empty next is still sent as a field, which leaves the choice of
// destination to the server.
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
    // An anonymous page request redirects to the form, with the wanted path percent-encoded in
    // next.
    EXPECT_EQ(client.get("/dashboard").location(), "/login?next=%2Fdashboard");

    const auto signed_in = sign_in(client, "kadrix", ADMIN_PASSWORD, "/dashboard");
    EXPECT_EQ(signed_in.status, 303);
    EXPECT_EQ(signed_in.location(), "/dashboard");
    const std::vector<std::string> cookies = signed_in.header_values("set-cookie");
    ASSERT_EQ(cookies.size(), 1u);
    // rfind at position 0 checks that the cookie begins with the session cookie's name.
    EXPECT_EQ(cookies[0].rfind("orva_session=", 0), 0u);
    // 43200 seconds is 12 hours, which is why the 13-hour-old token in the Sessions test is
    // refused.
    for (const char* attribute : {"Max-Age=43200", "Path=/", "HttpOnly", "SameSite=Lax"})
        EXPECT_THAT(cookies[0], HasSubstr(attribute)) << attribute;
    // Without ORVA_SECURE_COOKIES the cookie has no Secure attribute.
    EXPECT_THAT(cookies[0], Not(HasSubstr("Secure")));

    const auto dashboard = client.get("/dashboard");
    EXPECT_EQ(dashboard.status, 200);
    EXPECT_THAT(dashboard.body, HasSubstr("Tableau de bord"));

    const auto out = client.get("/logout");
    EXPECT_EQ(out.location(), "/login");
    EXPECT_THAT(out.header_values("set-cookie").at(0), HasSubstr("orva_session=;"));
    // Once logout has cleared the cookie, the dashboard redirects again.
    EXPECT_EQ(client.get("/dashboard").status, 303);
}

TEST(SignIn, RefusalShowsTheFormWithTheMessage)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    // A refused form sign-in answers 200 with the form shown again, keeps next in the hidden field
    // and sets no cookie.
    const auto refused = sign_in(client, "kadrix", "mauvais", "/repairs");
    EXPECT_EQ(refused.status, 200);
    EXPECT_THAT(refused.body, HasSubstr("Identifiants incorrects"));
    EXPECT_THAT(refused.body, HasSubstr(R"(name="next" value="/repairs")"));
    EXPECT_FALSE(client.cookie("orva_session"));
}

TEST(SignIn, FiveWrongPasswordsLockTheAccountAndEveryAttemptIsJournaled)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    // Four failures come first; the fifth is the one that locks the account.
    for (int attempt = 0; attempt < 4; ++attempt)
        sign_in(client, "kadrix", "mauvais");
    EXPECT_THAT(sign_in(client, "kadrix", "mauvais").body,
        HasSubstr("Compte verrouillé après 5 tentatives. Réessayez dans 15 min."));
    // While the account is locked, even the right password is refused, and the remaining time is
    // shown as about 14 minutes.
    EXPECT_THAT(sign_in(client, "kadrix", ADMIN_PASSWORD).body, HasSubstr("Réessayez dans ~14 min."));
    db::Session session;
    // Six attempts in all, five wrong and one made while locked, each leave a journal row under
    // auth.login.
    EXPECT_EQ(audit::count_logs(session, {.action_prefix = "auth.login."}), 6);
}

TEST(SignIn, SignedInVisitorOfTheFormGoesToItsDestination)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    // A next beginning with // is dropped from the form, which falls back to /dashboard.
    EXPECT_THAT(client.get("/login?next=//evil.example").body, Not(HasSubstr("evil")));
    EXPECT_THAT(client.get("/login?next=//evil.example").body, HasSubstr(R"(value="/dashboard")"));
    sign_in(client, "kadrix", ADMIN_PASSWORD);
    // Once signed in, visiting the form redirects straight to next when it is a site path, and to
    // the dashboard otherwise.
    EXPECT_EQ(client.get("/login?next=/repairs").location(), "/repairs");
    EXPECT_EQ(client.get("/login?next=https://evil.example").location(), "/dashboard");
}

TEST(SignIn, PostedDestinationOutsideTheSiteGoesToTheDashboard)
{
    TestServer server(support::installed_shop());
    // Protocol-relative, absolute and backslash destinations all fall back to the dashboard. Each
    // one uses a fresh client, so no session carries over between them.
    for (const char* next : {"//evil.example/x", "https://evil.example/", "/\\evil.example"}) {
        SCOPED_TRACE(next);
        HttpClient client = server.client();
        const auto answer = sign_in(client, "kadrix", ADMIN_PASSWORD, next);
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), "/dashboard");
    }
    HttpClient client = server.client();
    // A site path keeps its query string, with the space percent-encoded as %20.
    EXPECT_EQ(sign_in(client, "kadrix", ADMIN_PASSWORD, "/clients?search=a b").location(), "/clients?search=a%20b");
}

TEST(SignIn, SecureCookiesSettingMarksTheSessionCookie)
{
    support::TestServerOptions options = support::installed_shop();
    // Environment entries added to the options reach the server's configuration.
    options.environment.emplace_back("ORVA_SECURE_COOKIES", "true");
    TestServer server(options);
    HttpClient client = server.client();
    const std::vector<std::string> cookies = sign_in(client, "kadrix", ADMIN_PASSWORD).header_values("set-cookie");
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_THAT(cookies[0], HasSubstr("; Secure")) << cookies[0];
}

// ---- Password checks run outside the write lock, a bounded number at a time.

namespace {

/// Anonymous visitors posting sign-ins with unknown names (a dummy password check each) until told to stop.
class WrongSignInLoops {
public:
    // Starts one thread per loop, each with its own client and a name built from its index
    // (inconnu0, inconnu1 and so on). Every attempt is made with the password mauvais.
    WrongSignInLoops(const TestServer& server, int loops)
    {
        for (int i = 0; i < loops; ++i)
            m_threads.emplace_back([this, client = server.client(), name = "inconnu" + std::to_string(i)]() mutable {
                // m_stop is atomic because stop() writes it from the test's thread while the loops
                // read it.
                while (!m_stop)
                    record(sign_in_status(client, name));
            });
    }
    // Joining in the destructor keeps the threads from outliving the server when an assertion
    // leaves the test early.
    ~WrongSignInLoops() { stop(); }

    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    int attempts() const { return m_attempts; }
    int not_refused() const { return m_not_refused; }

private:
    // An exception from the client is turned into status 0, which record then counts as not
    // refused.
    static int sign_in_status(HttpClient& client, const std::string& name)
    {
        try {
            return sign_in(client, name, "mauvais").status;
        } catch (const std::exception&) {
            return 0;  // no answer in time
        }
    }
    // Only 200, the form shown again with its refusal, counts as refused; any other status,
    // including 0 and 503, goes into m_not_refused.
    void record(int status)
    {
        ++m_attempts;
        if (status != 200)
            ++m_not_refused;
    }

    std::atomic<bool> m_stop = false;
    std::atomic<int> m_attempts = 0;
    std::atomic<int> m_not_refused = 0;
    std::vector<std::thread> m_threads;
};

} // namespace

TEST(SignIn, WritesKeepFlowingWhileWrongSignInsLoop)
{
    TestServer server(support::installed_shop());
    HttpClient admin = server.client();
    ASSERT_EQ(sign_in(admin, "kadrix", ADMIN_PASSWORD).status, 303);
    WrongSignInLoops loops(server, 2);
    // Waits up to 30 seconds until at least two failed sign-ins have been recorded, so the writes
    // overlap running password checks.
    ASSERT_TRUE(support::wait_until([&] { return loops.attempts() >= 2; }, std::chrono::seconds(30)));
    for (int n = 0; n < 10; ++n) {
        // Each new client is a database write that must finish while the sign-in loops keep
        // running.
        const auto created = admin.post_form("/clients/new", {{"nom", "Client " + std::to_string(n)}, {"phone", "07"}});
        EXPECT_EQ(created.status, 303) << created.body;
    }
    loops.stop();
    // No looping sign-in was answered busy or failed to get an answer while the writes ran.
    EXPECT_EQ(loops.not_refused(), 0);
    db::Session session;
    EXPECT_EQ(support::count_rows("clients", "actif", 1), 10);
    // There is at least one auth.login.fail journal row for each attempt the loops recorded.
    EXPECT_GE(audit::count_logs(session, {.action_prefix = "auth.login.fail"}), loops.attempts());
}

TEST(SignIn, SignInsBeyondTheQueueAreAskedToComeBackLater)
{
    TestServer server(support::installed_shop());
    constexpr int VISITORS = 24;
    // The latch holds every thread until all 24 have arrived, so their first attempts reach the
    // server together.
    std::latch start(VISITORS);
    std::mutex mutex;
    std::vector<support::HttpResponse> answers;
    std::vector<std::thread> visitors;
    for (int i = 0; i < VISITORS; ++i)
        visitors.emplace_back([&, client = server.client(), i]() mutable {
            start.arrive_and_wait();
            // Each visitor tries twice, giving 48 answers; the mutex serializes the appends to the
            // shared vector.
            for (int attempt = 0; attempt < 2; ++attempt) {
                support::HttpResponse answer = sign_in(client, "inconnu" + std::to_string(i), "mauvais");
                const std::lock_guard lock(mutex);
                answers.push_back(std::move(answer));
            }
        });
    for (std::thread& visitor : visitors)
        visitor.join();
    int busy = 0;
    for (const support::HttpResponse& answer : answers) {
        if (answer.status == 503) {
            ++busy;
            EXPECT_THAT(answer.body,
        HasSubstr("Trop de connexions en cours : réessayez dans quelques secondes.")) << answer.body;
        } else {
            EXPECT_EQ(answer.status, 200);
            EXPECT_THAT(answer.body, HasSubstr("Identifiants incorrects"));
        }
    }
    // Some of the 48 answers, but not all, must be 503: the queue is bounded yet still admits some
    // checks.
    EXPECT_GT(busy, 0) << "never more sign-ins at once than the queue holds";
    EXPECT_LT(busy, VISITORS * 2);
}

TEST(SignIn, WorksOnAFullDiskWithoutRecordingItsCounters)
{
    // Sets up a 16 MiB disk; where one cannot be made, the test is skipped with the reason given.
    support::SmallDisk disk(16 * 1024 * 1024);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    // Captures the orva.auth logger so that the full-disk message can be found in it.
    support::CapturedLog log("orva.auth");
    support::TestServerOptions options = support::installed_shop();
    // Puts the server's data directory, and so its database, on the small disk.
    options.environment.emplace_back("ORVA_DATA_DIR", disk.path().string());
    TestServer server(options);
    {
        // An empty write-ahead log must grow for the next write, which the full disk then refuses.
        db::Session session;
        session.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    disk.fill();

    HttpClient client = server.client();
    // A wrong password is still refused with the usual message, even though its failure count
    // cannot be written.
    EXPECT_THAT(sign_in(client, "kadrix", "mauvais").body, HasSubstr("Identifiants incorrects"));
    const auto signed_in = sign_in(client, "kadrix", ADMIN_PASSWORD);
    EXPECT_EQ(signed_in.status, 303);
    EXPECT_TRUE(client.cookie("orva_session"));
    db::Session session;
    // The failure counter of account 1 is still 0 because its update could not be stored, and the
    // sign-in itself still succeeds.
    EXPECT_EQ(user_service::find_user(session, 1)->failed_login_count, 0);
    EXPECT_TRUE(log.contains("disque plein")) << log.text();
}

TEST(SignIn, MissingFieldIsAValidationError)
{
    TestServer server(support::installed_shop());
    HttpClient client = server.client();
    const auto answer = client.post_form("/login", {{"username", "kadrix"}});
    EXPECT_EQ(answer.status, 422);
    // A missing password answers 422, and the body locates the error at body.password.
    EXPECT_THAT(answer.body, HasSubstr(R"("loc":["body","password"])"));
}

TEST(Sessions, ForeignExpiredAndDeactivatedCookiesAreWorthless)
{
    TestServer server(support::installed_shop());
    const records::User tech = support::create_user("tech", "technicien");
    HttpClient client = server.client();

    // A correctly made token dated 13 hours back is older than the 12-hour cookie lifetime and is
    // refused.
    client.set_cookie("orva_session", auth::make_session_token(tech.id, core::now_utc() - std::chrono::hours(13)));
    EXPECT_EQ(client.get("/dashboard").status, 303);
    // A token with the id in front but a signature the server never made is refused too.
    client.set_cookie("orva_session", std::to_string(tech.id) + ".AAAA.forged");
    EXPECT_EQ(client.get("/dashboard").status, 303);

    // motdepasse1 is the password this test relies on create_user having set.
    sign_in(client, "tech", "motdepasse1");
    EXPECT_EQ(client.get("/dashboard").status, 200);
    db::Session session;
    ASSERT_TRUE(user_service::update_user(session, tech.id, {.actif = false}).ok);
    // Deactivating the account voids its existing session on the next request, which goes back to
    // the sign-in redirect.
    EXPECT_EQ(client.get("/dashboard").location(), "/login?next=%2Fdashboard");
}

namespace {

unsigned short free_port()
{
    // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads
    // back before the probe socket is closed.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

/// Runs the real server on a data directory; its exit status once it stopped within the limit, nothing when it
/// kept running (it is then killed).
std::optional<int> server_exit_status(const support::TempDir& data_dir, const std::string& error_file)
{
    // The server binary is expected in the same directory as the test executable.
    std::string program = (core::executable_dir() / "orva").string();
    std::string port = std::to_string(free_port());
    std::string port_flag = "--port";
    char* const arguments[] = {program.data(), port_flag.data(), port.data(), nullptr};
    // This process's environment (the sanitizers' options among it) without any setting of the server's own.
    std::vector<std::string> variables;
    // Copies every variable except those starting with ORVA_, so the server sees only the data
    // directory setting added below.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("ORVA_"))
            variables.emplace_back(*entry);
    variables.push_back("ORVA_DATA_DIR=" + data_dir.path().string());
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard error into error_file, which is created or truncated with mode
    // 0600.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value; any nonzero value throws.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    // Polls waitpid without blocking for up to 60 seconds. A process that ended by a signal rather
    // than by exiting gives -1.
    if (support::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60)))
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The server was still running at the limit, so it is killed and then reaped.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

} // namespace

TEST(Sessions, EmptyKeyFileStopsTheServerSoNoTokenForgedWithAnEmptyKeyIsAccepted)
{
    // A first start on a full disk used to leave a 0-byte key file; the next start signed sessions with an empty
    // key, with which anybody can forge the administrator's token.
    support::TempDir data_dir;
    // Writes a zero-byte key file into an otherwise fresh data directory.
    support::write_file(data_dir / ".secret_key", "");
    const std::string errors = (data_dir / "stderr.txt").string();
    // The server must stop by itself with status 1; a server still running would give nullopt
    // instead.
    EXPECT_EQ(server_exit_status(data_dir, errors), 1);
    const std::string text = support::read_file(errors);
    // The message on standard error names the full path of the key file.
    EXPECT_THAT(text, HasSubstr("La clé secrète " + (data_dir / ".secret_key").string() + " est vide"))
        << text;
}

TEST(Guards, RoleWithoutPermissionGetsTheRefusalPage)
{
    TestServer server(support::installed_shop());
    support::create_user("tech", "technicien");
    HttpClient client = server.client();
    sign_in(client, "tech", "motdepasse1");
    const auto refused = client.get("/admin/users");
    EXPECT_EQ(refused.status, 403);
    // The whole body of the refusal page is compared, including the missing permission users.read.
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
    // A missing field and a body that is not JSON both answer 422, unlike the 401 for wrong
    // credentials.
    EXPECT_EQ(client.post_json("/api/auth/login", R"({"username": "kadrix"})").status, 422);
    EXPECT_EQ(client.post_json("/api/auth/login", "pas du json").status, 422);

    // The name in capitals still signs in, and the answer gives the stored lowercase spelling.
    const auto ok = client.post_json("/api/auth/login",
        std::string(R"({"username": "KADRIX", "password": ")") + ADMIN_PASSWORD + R"("})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_THAT(ok.body,
        HasSubstr(R"("ok":true,"user":{"id":1,"username":"kadrix","email":null,"role":"admin")"));
    const auto me = client.get("/api/auth/me");
    EXPECT_EQ(me.status, 200);
    EXPECT_THAT(me.body, HasSubstr(R"("prenom":"Administrateur")"));

    // Logout is sent as a POST with no body.
    EXPECT_EQ(client.request("POST", "/api/auth/logout").body, R"({"ok":true})");
    EXPECT_EQ(client.get("/api/auth/me").status, 401);
}

TEST(ApiAuth, DeactivatedAccountIsRefusedWithItsOwnDetail)
{
    TestServer server(support::installed_shop());
    const records::User tech = support::create_user("tech", "technicien");
    HttpClient client = server.client();
    // A valid token is set directly, so only the deactivation can make it fail.
    client.set_cookie("orva_session", auth::make_session_token(tech.id));
    db::Session session;
    user_service::update_user(session, tech.id, {.actif = false});
    // Instead of the redirect the HTML pages give, the API answers with a detail covering both
    // missing and inactive accounts.
    EXPECT_EQ(client.get("/api/auth/me").body, R"({"detail":"Utilisateur introuvable ou inactif"})");
}

TEST(FirstRun, EveryPageGoesToTheWizardUntilAnAccountExists)
{
    // This server starts on default options, not on the installed shop the other tests use.
    TestServer server;  // no ORVA_ADMIN_PASSWORD and no account: the wizard is the way in
    HttpClient client = server.client();
    EXPECT_EQ(client.get("/dashboard").location(), "/setup");
    EXPECT_EQ(client.get("/api/auth/me").location(), "/setup");
    // Static files and the offline page stay reachable before setup.
    EXPECT_EQ(client.get("/static/orva.css").status, 200);
    EXPECT_EQ(client.get("/offline").status, 200);
    support::create_user("premier", "admin");
    // As soon as one account exists, pages go back to redirecting to the sign-in form.
    EXPECT_EQ(client.get("/dashboard").location(), "/login?next=%2Fdashboard");
}
