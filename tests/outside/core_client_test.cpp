#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "outside/core_client.h"
#include "outside/core_identity.h"
#include "support/captured_log.h"
#include "support/fake_core_service.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using outside::CoreClient;
using outside::HttpSettings;
using support::FakeCoreService;
using support::FakeResponse;

namespace {

// SHA-256 of the two bytes "{}", as any other implementation computes it.
constexpr std::string_view EMPTY_OBJECT_SHA256 = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

/// An answer of the service that the station cannot use, and what its log line says about it.
struct UnusableAnswer {
    const char* name;
    FakeResponse answer;
    const char* problem;
};

json stored_identity(const fs::path& file)
{
    return json::parse(support::read_file(file));
}

class CoreClientTest : public ::testing::Test {
protected:
    fs::path identity_file() const { return m_dir / ".core_identity.json"; }

    std::unique_ptr<CoreClient> client_of(const FakeCoreService& core) const
    {
        return std::make_unique<CoreClient>(HttpSettings{.base_url = core.base_url(), .timeout = 5s}, identity_file());
    }

    std::unique_ptr<CoreClient> enrolled_client(const FakeCoreService& core) const
    {
        auto client = client_of(core);
        EXPECT_TRUE(client->enroll(outside::CORE_PRODUIT, "standard", "poste-test"));
        return client;
    }

    support::TempDir m_dir;
};

} // namespace

// ---- The station's identity.

TEST_F(CoreClientTest, FirstUseCreatesAnOwnerOnlyIdentityWithoutClientId)
{
    const support::CapturedLog log("orva.core_client.identity");

    const outside::Identity identity = outside::load_or_create(identity_file());

    const json stored = stored_identity(identity_file());
    EXPECT_EQ(stored["private_key"].get<std::string>().size(), 64u);
    EXPECT_TRUE(stored["client_id"].is_null());
    EXPECT_EQ(identity.public_key_hex.size(), 64u);
    EXPECT_FALSE(identity.client_id);
    EXPECT_EQ(fs::status(identity_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(fs::path(identity_file()) += ".tmp"));
    EXPECT_TRUE(log.contains("Nouvelle identité core générée pour ce poste"));

    const outside::Identity again = outside::load_or_create(identity_file());
    EXPECT_EQ(again.public_key_hex, identity.public_key_hex);
    EXPECT_EQ(again.private_key.seed_hex(), stored["private_key"].get<std::string>());
}

TEST_F(CoreClientTest, UnreadableIdentityIsReplacedWithAWarning)
{
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"not JSON", "{private_key: "},
        {"not an object", "[1, 2]"},
        {"key not hexadecimal", R"({"private_key": "zz", "client_id": "station-9"})"},
        {"key too short", R"({"private_key": "00ff", "client_id": "station-9"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::write_file(identity_file(), c.content);
        const support::CapturedLog log("orva.core_client.identity");

        const outside::Identity identity = outside::load_or_create(identity_file());

        EXPECT_FALSE(identity.client_id);
        EXPECT_TRUE(stored_identity(identity_file())["client_id"].is_null());
        ASSERT_FALSE(log.lines().empty());
        EXPECT_TRUE(log.lines().front().starts_with("Identité core illisible (")) << log.text();
        EXPECT_TRUE(log.lines().front().ends_with("), régénération")) << log.text();
    }
}

TEST_F(CoreClientTest, StoringAClientIdNeedsAnIdentity)
{
    try {
        outside::set_client_id(identity_file(), "station-1");
        FAIL() << "no identity file, yet the client id was stored";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Identité absente : appeler load_or_create() d'abord");
    }
    const outside::Identity identity = outside::load_or_create(identity_file());
    outside::set_client_id(identity_file(), "station-1");
    EXPECT_EQ(stored_identity(identity_file())["private_key"], identity.private_key.seed_hex());
    EXPECT_EQ(outside::load_or_create(identity_file()).client_id, "station-1");
}

// ---- Enrolment.

TEST_F(CoreClientTest, EnrolmentProvesTheKeyAndStoresTheClientId)
{
    FakeCoreService core;
    const support::CapturedLog log("orva.core_client.client");
    const auto client = client_of(core);

    EXPECT_EQ(client->enroll(outside::CORE_PRODUIT, "pro", "empreinte-42"), "station-1");

    EXPECT_EQ(client->client_id(), "station-1");
    EXPECT_EQ(stored_identity(identity_file())["client_id"], "station-1");
    EXPECT_EQ(core.public_key_of("station-1"), client->public_key_hex());
    const json sent = json::parse(core.server().requests_to("/v1/enroll").at(0).body);
    EXPECT_EQ(sent["produit"], "dovoved");
    EXPECT_EQ(sent["tier"], "pro");
    EXPECT_EQ(sent["fingerprint"], "empreinte-42");
    EXPECT_EQ(sent["self_signature"].get<std::string>().size(), 128u);
    EXPECT_TRUE(log.contains("Poste enrôlé auprès du core : station-1"));
}

TEST_F(CoreClientTest, FailedEnrolmentLeavesTheStationUnenrolled)
{
    const UnusableAnswer cases[] = {
        {"server error", {.status = 500, .body = "{}"}, "HTTP 500"},
        {"no client id", {.status = 200, .body = R"({"status":"ok"})"}, "réponse sans client_id"},
        {"not JSON", {.status = 200, .body = "<html>ok</html>"}, "réponse non JSON"},
    };
    for (const UnusableAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCoreService core;
        core.server().answer("POST", "/v1/enroll", c.answer);
        const support::CapturedLog log("orva.core_client.client");
        const auto client = client_of(core);

        EXPECT_FALSE(client->enroll(outside::CORE_PRODUIT, "pro", "x"));

        EXPECT_FALSE(client->client_id());
        EXPECT_TRUE(stored_identity(identity_file())["client_id"].is_null());
        EXPECT_TRUE(log.contains(std::string("Enrôlement core échoué : ") + c.problem)) << log.text();
    }
}

// ---- Signed calls.

TEST_F(CoreClientTest, EmptyBodyIsSignedOverTheHashOfItsTwoBytes)
{
    FakeCoreService core;
    core.reply("/v1/diagnose", [](const json&) { return json{{"causes", json::array()}}; });
    const auto client = enrolled_client(core);

    ASSERT_TRUE(client->diagnose(json::object()));

    const support::RecordedRequest sent = core.server().requests_to("/v1/diagnose").at(0);
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("x-client-id"), "station-1");
    const std::string timestamp = *sent.header("x-timestamp");
    const outside::Identity identity = outside::load_or_create(identity_file());
    EXPECT_EQ(sent.header("x-signature"), identity.private_key.sign_hex(timestamp + "." + std::string(EMPTY_OBJECT_SHA256)));
    EXPECT_TRUE(core.verifies(sent));

    support::RecordedRequest respaced = sent;
    respaced.body = "{ }";
    EXPECT_FALSE(core.verifies(respaced));
    outside::NameValues signed_headers;
    for (const char* name : {"x-client-id", "x-timestamp", "x-signature"})
        signed_headers.emplace_back(name, *sent.header(name));
    const outside::HttpResult refused = outside::HttpClient(HttpSettings{.base_url = core.base_url()})
                                            .post_json("/v1/diagnose", "{ }", signed_headers);
    EXPECT_EQ(refused.status, 401);
}

TEST_F(CoreClientTest, SyncSendsEventsAndCursorSigned)
{
    FakeCoreService core;
    json received;
    core.reply("/v1/sync", [&](const json& body) {
        received = body;
        return json{{"server_time", "2026-03-01T10:00:00Z"}};
    });
    const auto client = enrolled_client(core);

    const auto answer = client->sync(json::array({{{"client_event_id", "e-1"}, {"symptom", "écran noir"}}}),
        std::string("2026-02-01 08:00:00"));

    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["server_time"], "2026-03-01T10:00:00Z");
    EXPECT_EQ(received["events"][0]["symptom"], "écran noir");
    EXPECT_EQ(received["faults_since"], "2026-02-01 08:00:00");
    EXPECT_TRUE(client->sync(json::array(), std::nullopt));
    EXPECT_TRUE(received["faults_since"].is_null());
}

TEST_F(CoreClientTest, UnenrolledStationMakesNoNetworkCall)
{
    FakeCoreService core;
    const auto client = client_of(core);

    EXPECT_FALSE(client->diagnose(json{{"symptom", "ne charge plus"}}));
    EXPECT_FALSE(client->sync(json::array(), std::nullopt));

    EXPECT_TRUE(core.server().requests().empty());
}

TEST_F(CoreClientTest, ServiceFailuresAnswerNothingAndAreLogged)
{
    const UnusableAnswer cases[] = {
        {"server error", {.status = 500, .body = R"({"detail":"boom"})"}, "HTTP 500"},
        {"not JSON", {.status = 200, .body = "maintenance"}, "réponse non JSON"},
        {"not an object", {.status = 200, .body = "[1]"}, "réponse non JSON"},
    };
    for (const UnusableAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCoreService core;
        const auto client = enrolled_client(core);
        core.server().answer("POST", "/v1/diagnose", c.answer);
        const support::CapturedLog log("orva.core_client.client");

        EXPECT_FALSE(client->diagnose(json::object()));

        EXPECT_TRUE(log.contains(std::string("Core injoignable sur /v1/diagnose (") + c.problem + ") → fallback local"))
            << log.text();
    }
}

TEST_F(CoreClientTest, TimeOutAnswersNothing)
{
    FakeCoreService core;
    const auto enrolled = enrolled_client(core);
    core.server().answer("POST", "/v1/diagnose", FakeResponse{.body = "{}", .delay = 3s});
    CoreClient client(HttpSettings{.base_url = core.base_url(), .timeout = 200ms}, identity_file());

    EXPECT_FALSE(client.diagnose(json::object()));
}

TEST_F(CoreClientTest, RegeneratedIdentityMustEnrolAgain)
{
    FakeCoreService core;
    const std::string first_key = enrolled_client(core)->public_key_hex();
    support::write_file(identity_file(), "corrompu");

    const auto client = client_of(core);
    EXPECT_NE(client->public_key_hex(), first_key);
    EXPECT_FALSE(client->client_id());
    EXPECT_FALSE(client->diagnose(json::object()));
    EXPECT_TRUE(core.server().requests_to("/v1/diagnose").empty());

    EXPECT_EQ(client->enroll(outside::CORE_PRODUIT, "pro", "x"), "station-2");
    EXPECT_TRUE(client->diagnose(json::object()));
}

// ---- The process-wide client.

TEST_F(CoreClientTest, ProcessWideClientFollowsTheSettings)
{
    core::Config config;
    config.data_dir = m_dir.path();
    config.core_identity_file = identity_file();
    core::install_config(config);
    EXPECT_FALSE(outside::get_core_client());
    EXPECT_FALSE(fs::exists(identity_file()));

    FakeCoreService core;
    config.core_url = core.base_url();
    config.core_enabled = true;
    config.core_http_timeout = 2.5;
    core::install_config(config);
    const std::shared_ptr<CoreClient> client = outside::get_core_client();
    ASSERT_TRUE(client);
    EXPECT_EQ(outside::get_core_client(), client);
    EXPECT_TRUE(fs::exists(identity_file()));

    outside::shut_down_core_client();
    EXPECT_NE(outside::get_core_client(), client);
    outside::shut_down_core_client();
}
