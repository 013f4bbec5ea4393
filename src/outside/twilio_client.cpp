#include "outside/twilio_client.h"

#include <algorithm>
#include <chrono>

#include "core/base64.h"
#include "outside/http_client.h"

namespace outside {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds TWILIO_TIMEOUT = 15s;

/// HTTP basic authentication: the standard base64 alphabet, which base64url writes with "-" and "_".
NameValues authorisation(const TwilioConfig& config)
{
    std::string encoded = core::base64url_encode(config.account_sid + ":" + config.auth_token);
    std::replace(encoded.begin(), encoded.end(), '-', '+');
    std::replace(encoded.begin(), encoded.end(), '_', '/');
    return {{"Authorization", "Basic " + encoded}};
}

std::string account_path(const TwilioConfig& config)
{
    return "/2010-04-01/Accounts/" + percent_encode(config.account_sid);
}

/// Why Twilio refused: its `message` when the body is its JSON error, else the start of the body.
std::string refusal_text(const HttpResult& answer)
{
    const json body = answer.json().value_or(json());
    const std::string message = json_text(body, "message");
    return message.empty() ? body_excerpt(answer.body) : message;
}

/// The kind of a failure and its text: "délai dépassé {detail}", "HTTP 401 {message}".
std::string failure_text(const HttpResult& answer)
{
    if (!answer.answered())
        return failure_kind(answer.failure) + " " + answer.failure_detail;
    return "HTTP " + std::to_string(answer.status) + " " + refusal_text(answer);
}

} // namespace

SendResult send_twilio(const TwilioConfig& config, std::string_view number, std::string_view text, Channel channel)
{
    if (!config.configured())
        return send_failure("Twilio non configuré. Allez dans Paramètres → Twilio pour activer les notifications.");
    const bool whatsapp = channel == Channel::WhatsApp;
    const std::string& sender = whatsapp ? config.from_whatsapp : config.from_sms;
    if (sender.empty())
        return send_failure("Numéro émetteur Twilio non configuré pour " + std::string(channel_name(channel)) +
            ". Renseignez-le dans Paramètres → Twilio.");
    const std::string prefix = whatsapp ? "whatsapp:" : "";
    HttpClient client(provider_http_settings(config.api_url, TWILIO_TIMEOUT));
    const HttpResult answer = client.post_form(account_path(config) + "/Messages.json",
        {{"To", prefix + std::string(number)}, {"From", prefix + sender}, {"Body", std::string(text)}},
        authorisation(config));
    if (!answer.ok())
        return send_failure("Twilio : " + failure_text(answer));
    const std::string sid = json_text(answer.json().value_or(json()), "sid");
    if (sid.empty())
        return send_failure("Twilio : réponse inattendue " + body_excerpt(answer.body));
    return sent(sid);
}

core::Outcome<> test_twilio(const TwilioConfig& config)
{
    if (!config.configured())
        return core::refuse("Account SID ou Auth Token manquant");
    HttpClient client(provider_http_settings(config.api_url, TWILIO_TIMEOUT));
    const HttpResult answer = client.get(account_path(config) + ".json", authorisation(config));
    if (!answer.ok())
        return core::refuse("Échec : " + failure_text(answer));
    const json account = answer.json().value_or(json());
    if (!account.is_object() || !account.contains("friendly_name"))
        return core::refuse("Échec : réponse inattendue " + body_excerpt(answer.body));
    return core::accept("Connexion réussie — compte « " + json_text(account, "friendly_name") + " » (" +
        json_text(account, "status") + ")");
}

} // namespace outside
