#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "core/version.h"
#include "outside/http_client.h"
#include "support/captured_log.h"
#include "support/fake_http_server.h"

using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono_literals;
using outside::HttpClient;
using outside::HttpFailure;
using outside::HttpResult;
using outside::HttpSettings;
using support::FakeHttpServer;
using support::FakeResponse;
using support::RecordedRequest;

namespace {

HttpSettings settings_for(const FakeHttpServer& server, std::chrono::milliseconds timeout = 5s)
{
    return HttpSettings{.base_url = server.base_url(), .timeout = timeout, .ca_file = server.certificate_file()};
}

/// A port on which nothing listens: a server's, once it has stopped.
unsigned short closed_port()
{
    const FakeHttpServer server;
    return server.port();
}

/// Lets the wrapper's debug lines through while alive.
class DebugLevel {
public:
    DebugLevel() { core::logger("orva.outside.http")->set_level(spdlog::level::debug); }
    ~DebugLevel() { core::logger("orva.outside.http")->set_level(spdlog::level::info); }
};

} // namespace

TEST(HttpClient, PostsJsonByteForByteWithTheCallersHeaders)
{
    FakeHttpServer server;
    server.answer("POST", "/v1/echo",
        FakeResponse{.status = 201, .body = R"({"ok": true, "n": 2})", .headers = {{"X-Request-Id", "abc"}}});
    HttpClient client(settings_for(server));

    const std::string body = R"({"b":1,  "a":"é"})";
    const HttpResult result = client.post_json("/v1/echo", body, {{"X-Client-Id", "station-1"}});

    ASSERT_TRUE(result.ok()) << result.problem();
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.header("X-REQUEST-ID"), "abc");
    EXPECT_EQ(result.json(), nlohmann::ordered_json::parse(R"({"ok": true, "n": 2})"));
    EXPECT_EQ(result.problem(), "");
    const RecordedRequest received = server.requests_to("/v1/echo").at(0);
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.body, body);
    EXPECT_EQ(received.header("content-type"), "application/json");
    EXPECT_EQ(received.header("x-client-id"), "station-1");
    EXPECT_EQ(received.header("user-agent"), std::string("ORVA-Rivovod/") + core::VERSION);
}

TEST(HttpClient, PostsFormFieldsPercentEncoded)
{
    FakeHttpServer server;
    server.answer("POST", "/sms", FakeResponse{.body = "{}"});
    HttpClient client(settings_for(server));

    ASSERT_TRUE(client.post_form("/sms", {{"to", "+225 07 00"}, {"text", "Prêt & payé=oui"}}).ok());

    const RecordedRequest received = server.requests_to("/sms").at(0);
    EXPECT_EQ(received.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(received.body, "to=%2B225%2007%2000&text=Pr%C3%AAt%20%26%20pay%C3%A9%3Doui");
}

TEST(HttpClient, AnErrorStatusIsAnAnswerAndABadBodyIsNoJson)
{
    FakeHttpServer server;
    server.answer("GET", "/down", FakeResponse{.status = 503, .body = "<html>maintenance</html>"});
    HttpClient client(settings_for(server));

    const HttpResult result = client.get("/down?page=1");

    EXPECT_TRUE(result.answered());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status, 503);
    EXPECT_EQ(result.problem(), "HTTP 503");
    EXPECT_EQ(result.body, "<html>maintenance</html>");
    EXPECT_FALSE(result.json());
    EXPECT_EQ(server.requests().at(0).target, "/down?page=1");
}

TEST(HttpClient, GetFollowsRedirectsAndAbsoluteTargetsIgnoreTheBase)
{
    FakeHttpServer server;
    server.answer("GET", "/old", FakeResponse{.status = 302, .headers = {{"Location", "/new"}}});
    server.answer("GET", "/new", FakeResponse{.body = R"({"v":"2.5.0"})"});
    HttpClient client(HttpSettings{.base_url = "http://127.0.0.1:1", .timeout = 5s});

    const HttpResult result = client.get(server.base_url() + "/old");

    ASSERT_TRUE(result.ok()) << result.problem();
    EXPECT_EQ(result.body, R"({"v":"2.5.0"})");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, FailuresAreValues)
{
    FakeHttpServer server;
    server.answer("GET", "/slow", FakeResponse{.body = "{}", .delay = 3s});

    const HttpResult timed_out = HttpClient(settings_for(server, 200ms)).get("/slow");
    EXPECT_EQ(timed_out.failure, HttpFailure::Timeout);
    EXPECT_FALSE(timed_out.answered());
    EXPECT_FALSE(timed_out.problem().empty());

    const HttpResult refused =
        HttpClient(HttpSettings{.base_url = "http://127.0.0.1:" + std::to_string(closed_port())}).get("/");
    EXPECT_EQ(refused.failure, HttpFailure::Connection);
    EXPECT_EQ(refused.status, 0);

    const HttpResult not_a_protocol = HttpClient(HttpSettings{.base_url = "file://"}).get("/etc/passwd");
    EXPECT_EQ(not_a_protocol.failure, HttpFailure::Other);
    EXPECT_TRUE(not_a_protocol.body.empty());
}

TEST(HttpClient, ChecksTheServerCertificate)
{
    FakeHttpServer server(support::Transport::Https);
    server.answer("GET", "/manifest.json", FakeResponse{.body = R"({"version":"2.5.0"})"});

    const HttpResult trusted = HttpClient(settings_for(server)).get("/manifest.json");
    ASSERT_TRUE(trusted.ok()) << trusted.problem();
    EXPECT_EQ(trusted.body, R"({"version":"2.5.0"})");

    const HttpResult untrusted = HttpClient(HttpSettings{.base_url = server.base_url()}).get("/manifest.json");
    EXPECT_EQ(untrusted.failure, HttpFailure::Certificate);
}

TEST(HttpClient, DownloadStreamsTheBodyAndCanBeStopped)
{
    FakeHttpServer server;
    std::string installer(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>(i % 251);
    server.answer("GET", "/orva-setup.exe", FakeResponse{.body = installer, .content_type = "application/octet-stream"});
    HttpClient client(settings_for(server));

    std::string received;
    int blocks = 0;
    const HttpResult whole = client.download("/orva-setup.exe", [&](std::string_view block) {
        received.append(block);
        ++blocks;
        return true;
    });
    ASSERT_TRUE(whole.ok()) << whole.problem();
    EXPECT_TRUE(whole.body.empty());
    EXPECT_EQ(received, installer);
    EXPECT_GT(blocks, 1);

    std::size_t kept = 0;
    const HttpResult stopped = client.download("/orva-setup.exe", [&](std::string_view block) {
        kept += block.size();
        return kept < 100'000;
    });
    EXPECT_EQ(stopped.failure, HttpFailure::Aborted);
    EXPECT_EQ(stopped.failure_detail, "transfert interrompu par le destinataire");
}

TEST(HttpClient, HttpsOnlyRefusesPlainAddressesAndRedirectsToThem)
{
    FakeHttpServer plain;
    plain.answer("GET", "/setup.exe", FakeResponse{.body = "MZ"});
    FakeHttpServer secure(support::Transport::Https);
    secure.answer("GET", "/setup.exe", FakeResponse{.body = "MZ"});
    secure.answer("GET", "/moved", FakeResponse{.status = 302, .headers = {{"Location", plain.base_url() + "/setup.exe"}}});
    HttpSettings https_only = settings_for(secure);
    https_only.https_only = true;
    HttpClient client(https_only);

    EXPECT_TRUE(client.get("/setup.exe").ok());
    const HttpResult direct = client.get(plain.base_url() + "/setup.exe");
    EXPECT_FALSE(direct.answered());
    const HttpResult redirected = client.get("/moved");
    EXPECT_FALSE(redirected.answered());
    EXPECT_TRUE(plain.requests().empty()) << "nothing is asked over plain HTTP";
}

TEST(HttpClient, StallTimeOutEndsADownloadThatStopsComing)
{
    FakeHttpServer server;
    server.answer("GET", "/stalled.exe", FakeResponse{.body = "MZ", .delay = 4s});
    HttpSettings settings = settings_for(server, 60s);
    settings.stall_timeout = 1s;

    const HttpResult stalled = HttpClient(settings).download("/stalled.exe", [](std::string_view) { return true; });
    EXPECT_EQ(stalled.failure, HttpFailure::Timeout);
}

TEST(HttpClient, KeepsItsConnectionOpenBetweenCalls)
{
    FakeHttpServer server;
    server.answer("POST", "/v1/diagnose", FakeResponse{.body = "{}"});
    HttpClient client(settings_for(server));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.post_json("/v1/diagnose", "{}").ok());
    EXPECT_EQ(server.connection_count(), 1u);

    client.close();
    ASSERT_TRUE(client.post_json("/v1/diagnose", "{}").ok());
    EXPECT_EQ(server.connection_count(), 2u);
}

TEST(HttpClient, ServesSeveralThreadsAtOnce)
{
    FakeHttpServer server;
    server.answer("POST", "/v1/diagnose", FakeResponse{.body = R"({"causes":[]})", .delay = 20ms});
    HttpClient client(settings_for(server));
    constexpr int THREADS = 4;
    constexpr int CALLS = 5;
    std::vector<int> answered(THREADS, 0);

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i)
                answered[t] += client.post_json("/v1/diagnose", "{\"thread\":" + std::to_string(t) + "}").ok() ? 1 : 0;
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(answered, std::vector<int>(THREADS, CALLS));
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(THREADS * CALLS));
    EXPECT_LE(server.connection_count(), static_cast<std::size_t>(THREADS));
}

TEST(HttpClient, LogsNeitherHeadersNorBodiesNorQueriesNorCredentials)
{
    FakeHttpServer server;
    server.answer("POST", "/api/sms/send", FakeResponse{.body = R"({"token":"answer-secret"})"});
    const DebugLevel debug;
    const support::CapturedLog log("orva.outside.http");
    HttpClient client(HttpSettings{.base_url = "http://user:pass-secret@127.0.0.1:" + std::to_string(server.port())});

    ASSERT_TRUE(client.post_json("/api/sms/send?api_key=query-secret", R"({"text":"body-secret"})",
                        {{"Authorization", "Bearer header-secret"}})
                    .ok());

    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("POST http://127.0.0.1:" + std::to_string(server.port()) + "/api/sms/send → 200"))
        << log.text();
    for (const char* secret : {"pass-secret", "query-secret", "body-secret", "header-secret", "answer-secret"})
        EXPECT_THAT(log.text(), Not(HasSubstr(secret))) << secret;
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer header-secret");
}

TEST(HttpClient, HeaderValuesCannotAddLines)
{
    FakeHttpServer server;
    server.answer("GET", "/", FakeResponse{.body = "{}"});
    HttpClient client(settings_for(server));

    ASSERT_TRUE(client.get("/", {{"X-Note", "a\r\nX-Injected: yes"}}).ok());

    const RecordedRequest received = server.requests().at(0);
    EXPECT_FALSE(received.header("x-injected"));
    EXPECT_EQ(received.header("x-note"), "a  X-Injected: yes");
}

TEST(HttpClient, TimeOutSettingsBecomeFiniteTimeOuts)
{
    struct Case {
        double seconds;
        long long milliseconds;
    };
    const Case cases[] = {
        {8, 8000},
        {2.5, 2500},
        {0.0004, 1},
        {0, 1},
        {-3, 1},
        {std::nan(""), 1},
        {std::numeric_limits<double>::infinity(), 86'400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(outside::timeout_from_seconds(c.seconds).count(), c.milliseconds);
    }
}
