/*
 * Holds helpers shared by the outside clients: channel names, send results, a provider's HTTP
 * settings, French names for failure kinds, answer excerpts, reading a JSON field as text and
 * writing a request body. None of them calls the network, and none throws on odd input.
 */
#include "outside/message_provider.h"

#include <utility>

#include "core/text.h"

namespace outside {

namespace {

constexpr std::size_t BODY_EXCERPT_CHARACTERS = 200;

} // namespace

std::string_view channel_name(Channel channel)
{
    // Any channel other than WhatsApp is named "sms".
    return channel == Channel::WhatsApp ? "whatsapp" : "sms";
}

SendResult sent(std::optional<std::string> provider_id)
{
    return SendResult{.success = true, .provider_id = std::move(provider_id), .error = {}};
}

SendResult send_failure(std::string error)
{
    return SendResult{.success = false, .provider_id = std::nullopt, .error = std::move(error)};
}

std::string without_trailing_slashes(std::string address)
{
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

HttpSettings provider_http_settings(const std::string& base_url, std::chrono::milliseconds timeout)
{
    // Every other field keeps its default: http allowed, system authorities, the program's user
    // agent.
    return HttpSettings{.base_url = without_trailing_slashes(base_url), .timeout = timeout};
}

std::string failure_kind(HttpFailure failure)
{
    switch (failure) {
    case HttpFailure::None: return "réponse reçue";
    case HttpFailure::Timeout: return "délai dépassé";
    case HttpFailure::Connection: return "connexion impossible";
    case HttpFailure::Certificate: return "certificat refusé";
    case HttpFailure::Aborted: return "réponse trop volumineuse";
    // Other ends the switch, so it and any value outside the enum read as "erreur réseau".
    case HttpFailure::Other: break;
    }
    return "erreur réseau";
}

std::string body_excerpt(std::string_view body)
{
    return core::utf8_prefix(body, BODY_EXCERPT_CHARACTERS);
}

std::string json_text(const nlohmann::ordered_json& object, std::string_view key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    // Example: 42 gives "42" and true gives "true". Arrays and objects come back as compact JSON.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string json_body(const nlohmann::ordered_json& body)
{
    // Compact output, non-ASCII written as UTF-8, and invalid UTF-8 replaced with U+FFFD instead
    // of throwing.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace outside
