#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "outside/core_identity.h"
#include "outside/http_client.h"

// The client of the central diagnostic service: enrolment of the station, and signed calls for a diagnosis and
// for synchronisation. The service is optional and may be unreachable at any time: every call answers nothing
// instead of failing, and the caller works offline.
namespace outside {

/// The product name sent at enrolment.
inline constexpr std::string_view CORE_PRODUIT = "dovoved";

class CoreClient {
public:
    /// Loads the station's identity from the file, or creates it (see load_or_create). Throws std::system_error when
    /// a new identity cannot be written.
    CoreClient(HttpSettings http, std::filesystem::path identity_file);

    /// Enrols the station with its public key and the proof that it holds the private key, then stores the client
    /// id received. Nothing (with the warning "Enrôlement core échoué : …") when the service cannot be reached,
    /// answers outside 2xx or without "client_id", or the id cannot be stored.
    std::optional<std::string> enroll(std::string_view produit, std::string_view tier, std::string_view fingerprint);
    /// The service's answer to a diagnosis request; nothing when the station is not enrolled (no network call) or
    /// the service does not answer a JSON object with a 2xx status.
    std::optional<nlohmann::ordered_json> diagnose(const nlohmann::ordered_json& request);
    /// Sends events and asks for the faults changed since the cursor; nothing as for diagnose.
    std::optional<nlohmann::ordered_json> sync(
        const nlohmann::ordered_json& events, const std::optional<std::string>& faults_since);
    /// Closes the HTTP connections; later calls open new ones.
    void close();

    std::optional<std::string> client_id() const;
    const std::string& public_key_hex() const { return m_identity.public_key_hex; }

private:
    /// Writes the client id into the identity file; the reason it could not, or empty.
    std::string store_client_id(const std::string& client_id) const;
    std::optional<nlohmann::ordered_json> signed_call(std::string_view path, const nlohmann::ordered_json& body);

    HttpClient m_http;
    std::filesystem::path m_identity_file;
    Identity m_identity;
    // Request threads share the client; enrolment sets the client id while they may read it.
    mutable std::mutex m_client_id_mutex;
};

/// The process-wide client, created on first use from the settings `ORVA_CORE_URL` and `ORVA_CORE_TIMEOUT`; none
/// while the address is empty (and then no identity file is made). When the identity cannot be written, none with
/// an error logged, and the next call tries again.
std::shared_ptr<CoreClient> get_core_client();

/// Closes and forgets the process-wide client (at shutdown); the next get_core_client() creates a new one.
void shut_down_core_client();

} // namespace outside
