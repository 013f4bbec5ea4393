#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "outside/http_client.h"

// What the three message providers (the ORVA SMS gateway, Termii, Twilio) have in common: the channel of a
// message and the result of one send. A send never throws: every failure comes back as a result with a French
// text that names no secret.
namespace outside {

enum class Channel { Sms, WhatsApp };

/// "sms" or "whatsapp", as the notification log stores it.
std::string_view channel_name(Channel channel);

/// One send through one provider: on success the provider's identifier of the message, on failure why.
struct SendResult {
    bool success = false;
    std::optional<std::string> provider_id;
    std::string error;
};

SendResult sent(std::optional<std::string> provider_id);
SendResult send_failure(std::string error);

/// The kind of a failure without answer, in words: "délai dépassé", "connexion impossible" ...
std::string failure_kind(HttpFailure failure);

/// The address without its trailing "/" characters.
std::string without_trailing_slashes(std::string address);

/// How a provider's client reaches it: its address (trailing "/" removed) and the call's time-out.
HttpSettings provider_http_settings(const std::string& base_url, std::chrono::milliseconds timeout);

/// The first 200 characters of an answer's body, as errors quote it.
std::string body_excerpt(std::string_view body);

/// A value of a JSON answer as text: a text as it is, a number as written, nothing for an absent or null value.
std::string json_text(const nlohmann::ordered_json& object, std::string_view key);

/// The JSON text of a request body; text that is not valid UTF-8 is replaced rather than refused.
std::string json_body(const nlohmann::ordered_json& body);

} // namespace outside
