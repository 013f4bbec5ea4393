#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "outside/http_client.h"

// The call to the tax authority's e-invoice platform (FNE) that signs one invoice. The API key travels only in the
// "Authorization" header the platform expects; nothing of the request or of the answer is logged here.
namespace outside {

/// The longest a signing call may take: it runs inside a staff member's request.
inline constexpr std::chrono::milliseconds FNE_TIMEOUT = std::chrono::seconds(20);

/// The platform's answer, or why there is none.
struct FneAnswer {
    /// The answer's JSON body (an empty body reads as an empty object); nothing on failure.
    std::optional<nlohmann::ordered_json> body;
    /// Why the call failed, in French, as the invoice page shows it; empty on success.
    std::string erreur;
    /// The failure came from the network or the platform's side (no connection, time-out, HTTP 5xx): the same
    /// request may go through later.
    bool echec_reseau = false;
};

/// How the platform is reached from its base address: the 20-second bound, certificates checked.
HttpSettings fne_http_settings(const std::string& base_url);

/// POSTs the invoice body to the signing path with the key as a bearer token, and reads the answer.
FneAnswer sign_invoice(const HttpSettings& settings, std::string_view chemin, std::string_view api_key,
    const nlohmann::ordered_json& body);

} // namespace outside
