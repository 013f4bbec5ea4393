#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.h"

namespace support {

/// The central diagnostic service as the station sees it, on a FakeHttpServer. "/v1/enroll" checks the proof of
/// possession, gives client ids "station-1", "station-2"... and keeps each one's public key; "/v1/diagnose" and
/// "/v1/sync" answer 401 unless the request's signature verifies with the key its client id enrolled with, and
/// otherwise 200 with what the test's reply builds from the request body. The verification is the service's own
/// (OpenSSL directly), not the station's code.
class FakeCoreService {
public:
    using Reply = std::function<nlohmann::ordered_json(const nlohmann::ordered_json& body)>;

    FakeCoreService();

    FakeHttpServer& server() { return m_server; }
    std::string base_url() const { return m_server.base_url(); }

    /// What verified requests to the path get (an empty object until set).
    void reply(const std::string& path, Reply reply);

    /// Whether the request carries a signature of "{X-Timestamp}.{hex SHA-256 of the body}" by the key its
    /// X-Client-Id enrolled with.
    bool verifies(const RecordedRequest& request) const;
    /// The public key (hex) that client id enrolled with.
    std::optional<std::string> public_key_of(const std::string& client_id) const;

private:
    FakeResponse enroll(const RecordedRequest& request);
    FakeResponse answer_signed(const std::string& path, const RecordedRequest& request);

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_public_keys;  // by client id
    std::map<std::string, Reply> m_replies;            // by path
    FakeHttpServer m_server;
};

} // namespace support
