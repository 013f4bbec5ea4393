#include "outside/core_client.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/logging.h"

namespace outside {

using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view LOGGER = "orva.core_client.client";
constexpr std::string_view ENROLL_PATH = "/v1/enroll";
constexpr std::string_view DIAGNOSE_PATH = "/v1/diagnose";
constexpr std::string_view SYNC_PATH = "/v1/sync";

/// Compact UTF-8 JSON; text that is not valid UTF-8 is sent with replacement characters rather than failing.
std::string serialise(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

/// The decoded answer of a call, or what went wrong for the log.
struct Answer {
    std::optional<json> object;
    std::string problem;
};

Answer json_object_of(const HttpResult& result)
{
    if (!result.ok())
        return {.problem = result.problem()};
    std::optional<json> value = result.json();
    if (!value || !value->is_object())
        return {.problem = "réponse non JSON"};
    return {.object = std::move(value)};
}

/// The client id of an enrolment answer: a non-empty text, or an integer written as text.
std::optional<std::string> client_id_of(const json& answer)
{
    const auto member = answer.find("client_id");
    if (member == answer.end())
        return std::nullopt;
    if (member->is_string() && !member->get<std::string>().empty())
        return member->get<std::string>();
    if (member->is_number_integer())
        return member->dump();
    return std::nullopt;
}

} // namespace

CoreClient::CoreClient(HttpSettings http, std::filesystem::path identity_file)
    : m_http(std::move(http)), m_identity_file(std::move(identity_file)), m_identity(load_or_create(m_identity_file))
{
}

std::optional<std::string> CoreClient::client_id() const
{
    std::lock_guard lock(m_client_id_mutex);
    return m_identity.client_id;
}

void CoreClient::close()
{
    m_http.close();
}

std::optional<std::string> CoreClient::enroll(std::string_view produit, std::string_view tier,
    std::string_view fingerprint)
{
    if (m_http.settings().base_url.empty())
        return std::nullopt;
    const json request = {
        {"public_key", m_identity.public_key_hex},
        {"produit", produit},
        {"tier", tier},
        {"fingerprint", fingerprint},
        {"self_signature", self_signature(m_identity.public_key_hex, m_identity.private_key)},
    };
    const Answer answer = json_object_of(m_http.post_json(ENROLL_PATH, serialise(request)));
    const std::optional<std::string> client_id = answer.object ? client_id_of(*answer.object) : std::nullopt;
    const std::string problem = !answer.object ? answer.problem
        : !client_id                           ? "réponse sans client_id"
                                               : store_client_id(*client_id);
    if (!problem.empty()) {
        core::logger(LOGGER)->warn("Enrôlement core échoué : {}", problem);
        return std::nullopt;
    }
    {
        std::lock_guard lock(m_client_id_mutex);
        m_identity.client_id = client_id;
    }
    core::logger(LOGGER)->info("Poste enrôlé auprès du core : {}", *client_id);
    return client_id;
}

std::string CoreClient::store_client_id(const std::string& client_id) const
{
    try {
        set_client_id(m_identity_file, client_id);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::optional<json> CoreClient::diagnose(const json& request)
{
    return signed_call(DIAGNOSE_PATH, request);
}

std::optional<json> CoreClient::sync(const json& events, const std::optional<std::string>& faults_since)
{
    return signed_call(SYNC_PATH, json{{"events", events}, {"faults_since", faults_since ? json(*faults_since) : json()}});
}

std::optional<json> CoreClient::signed_call(std::string_view path, const json& body)
{
    const std::optional<std::string> station = client_id();
    if (m_http.settings().base_url.empty() || !station)
        return std::nullopt;
    // The signature covers these exact bytes: they are sent as they were hashed.
    const std::string bytes = serialise(body);
    const std::string timestamp = std::to_string(core::unix_seconds(core::now_utc()));
    const NameValues headers = {
        {"X-Client-Id", *station},
        {"X-Timestamp", timestamp},
        {"X-Signature", m_identity.sign(timestamp, bytes)},
    };
    Answer answer = json_object_of(m_http.post_json(path, bytes, headers));
    if (!answer.object)
        core::logger(LOGGER)->info("Core injoignable sur {} ({}) → fallback local", path, answer.problem);
    return std::move(answer.object);
}

// ---- The process-wide client.

namespace {

struct SharedClient {
    std::mutex mutex;
    std::shared_ptr<CoreClient> client;
};

SharedClient& shared_client()
{
    static SharedClient instance;
    return instance;
}

} // namespace

std::shared_ptr<CoreClient> get_core_client()
{
    const core::Config& settings = core::config();
    if (settings.core_url.empty())
        return nullptr;
    SharedClient& shared = shared_client();
    std::lock_guard lock(shared.mutex);
    if (shared.client)
        return shared.client;
    try {
        shared.client = std::make_shared<CoreClient>(
            HttpSettings{.base_url = settings.core_url, .timeout = timeout_from_seconds(settings.core_http_timeout)},
            settings.core_identity_file);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->error("Identité core impossible à enregistrer : {}", e.what());
    }
    return shared.client;
}

void shut_down_core_client()
{
    SharedClient& shared = shared_client();
    std::lock_guard lock(shared.mutex);
    if (shared.client)
        shared.client->close();
    shared.client.reset();
}

} // namespace outside
