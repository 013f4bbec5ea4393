#include "outside/termii_client.h"

#include <chrono>

#include "core/text.h"
#include "outside/http_client.h"

namespace outside {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds TERMII_TIMEOUT = 15s;

std::string without_plus(std::string_view number)
{
    return std::string(core::starts_with(number, "+") ? number.substr(1) : number);
}

SendResult read_send_answer(const HttpResult& answer)
{
    if (!answer.answered())
        return send_failure("Termii injoignable (" + failure_kind(answer.failure) + ") : " + answer.failure_detail);
    if (!answer.ok())
        return send_failure("Termii HTTP " + std::to_string(answer.status) + " : " + body_excerpt(answer.body));
    const json reply = answer.json().value_or(json());
    const std::string message_id = json_text(reply, "message_id");
    if (!message_id.empty() || core::to_lower_ascii(json_text(reply, "code")) == "ok")
        return sent(message_id.empty() ? std::nullopt : std::optional(message_id));
    return send_failure("Termii : " + (reply.contains("message") ? json_text(reply, "message") : answer.body));
}

} // namespace

SendResult send_termii(const TermiiConfig& config, std::string_view number, std::string_view text, Channel channel)
{
    if (!config.configured())
        return send_failure("Termii non configuré. Allez dans Paramètres → Termii pour activer les notifications.");
    const bool whatsapp = channel == Channel::WhatsApp;
    const std::string& sender = whatsapp ? config.sender_whatsapp : config.sender_sms;
    if (sender.empty())
        return send_failure("Émetteur Termii non configuré pour " + std::string(channel_name(channel)) +
            ". Renseignez-le dans Paramètres → Termii.");
    const std::string route = whatsapp ? "whatsapp"
        : config.channel_sms.empty()   ? std::string(TERMII_ROUTE_GENERIC)
                                       : config.channel_sms;
    const json body = {{"api_key", config.api_key}, {"to", without_plus(number)}, {"from", sender}, {"sms", text},
        {"type", "plain"}, {"channel", route}};
    HttpClient client(provider_http_settings(config.base_url, TERMII_TIMEOUT));
    return read_send_answer(client.post_json("/api/sms/send", json_body(body)));
}

core::Outcome<> test_termii(const TermiiConfig& config)
{
    if (!config.configured())
        return core::refuse("Clé API Termii manquante");
    HttpClient client(provider_http_settings(config.base_url, TERMII_TIMEOUT));
    const HttpResult answer = client.get("/api/get-balance?api_key=" + percent_encode(config.api_key));
    if (!answer.answered())
        return core::refuse("Échec : " + failure_kind(answer.failure) + " " + answer.failure_detail);
    if (!answer.ok())
        return core::refuse("Échec HTTP " + std::to_string(answer.status) + " : " + body_excerpt(answer.body));
    const json reply = answer.json().value_or(json());
    if (!reply.is_object() || !reply.contains("balance"))
        return core::refuse("Réponse inattendue de Termii : " + answer.body);
    std::string message =
        "Connexion réussie — solde " + json_text(reply, "balance") + " " + json_text(reply, "currency");
    while (message.back() == ' ')
        message.pop_back();
    return core::accept(std::move(message));
}

} // namespace outside
