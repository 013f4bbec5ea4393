/*
 * Talks to the ORVA SMS console on the shop's network. Sending refuses WhatsApp and missing
 * settings before any client exists. It then posts the number and text as JSON with the token
 * header and sorts the answer into a result. The test asks for message 0 and reads its status.
 * Each call builds its own HttpClient with the console's address, its timeout in seconds and the
 * browser user agent, so no connection is kept between calls.
 */
#include "outside/orvasms_client.h"

#include <chrono>

#include "outside/http_client.h"

namespace outside {

namespace {

using json = nlohmann::ordered_json;

HttpSettings console_settings(const OrvaSmsConfig& config)
{
    // The address is used as stored, with no trailing '/' removed, and relative paths such as
    // "/api/envoi" are appended to it.
    return HttpSettings{.base_url = config.base_url,
        .timeout = std::chrono::seconds(config.timeout),
        .user_agent = std::string(ORVASMS_USER_AGENT)};
}

NameValues token_header(const OrvaSmsConfig& config)
{
    return {{"X-ORVA-Token", config.token}};
}

SendResult console_unreachable(std::string_view kind)
{
    return send_failure("Console ORVA SMS injoignable (" + std::string(kind) +
        "). Vérifiez qu'elle tourne et que le téléphone est appairé.");
}

/// The console's own words for a refusal: the `erreur` of a JSON body, else the start of the body.
std::string error_detail(const HttpResult& answer)
{
    // The excerpt is used when the body is not JSON, not an object, or has no "erreur".
    const std::optional<json> body = answer.json();
    if (body && body->is_object() && body->contains("erreur"))
        return json_text(*body, "erreur");
    return body_excerpt(answer.body);
}

SendResult read_send_answer(const HttpResult& answer)
{
    // The order matters: no answer, then a non-2xx status, then a 2xx body that is not a JSON
    // object, which is reported as an unreachable console.
    if (!answer.answered())
        return console_unreachable(failure_kind(answer.failure));
    if (!answer.ok())
        return send_failure("ORVA SMS HTTP " + std::to_string(answer.status) + " : " + error_detail(answer));
    const std::optional<json> reply = answer.json();
    if (!reply || !reply->is_object())
        return console_unreachable("réponse illisible");
    const auto ok = reply->find("ok");
    // Only a boolean true "ok" counts. A missing "id" still gives "orvasms:". Otherwise the
    // console's "erreur" is quoted, or the whole raw body.
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>())
        return sent("orvasms:" + json_text(*reply, "id"));
    return send_failure("ORVA SMS : " + (reply->contains("erreur") ? json_text(*reply, "erreur") : answer.body));
}

} // namespace

SendResult send_orvasms(const OrvaSmsConfig& config, std::string_view number, std::string_view text, Channel channel)
{
    if (channel != Channel::Sms)
        return send_failure("La passerelle ORVA SMS n'envoie que des SMS (le WhatsApp passe par Termii).");
    if (!config.configured())
        return send_failure("Passerelle ORVA SMS non configurée. Allez dans Paramètres → ORVA SMS.");
    const json body = {{"numero", number}, {"texte", text}, {"source", "ORVA Rivovod"}};
    HttpClient client(console_settings(config));
    return read_send_answer(client.post_json("/api/envoi", json_body(body), token_header(config)));
}

core::Outcome<> test_orvasms(const OrvaSmsConfig& config)
{
    if (!config.configured())
        return core::refuse("Adresse ou jeton ORVA SMS manquant");
    HttpClient client(console_settings(config));
    // A 2xx or a 404 is accepted, since message 0 does not exist. A 401 means the token is
    // refused, and any other status is a plain HTTP failure.
    const HttpResult answer = client.get("/api/envoi/0", token_header(config));
    if (!answer.answered())
        return core::refuse("Console ORVA SMS injoignable (" + failure_kind(answer.failure) +
            "). Vérifiez qu'elle tourne et que le PC est sur le même réseau.");
    if (answer.ok() || answer.status == 404)
        return core::accept("Connexion réussie — console ORVA SMS joignable");
    if (answer.status == 401)
        return core::refuse("Jeton refusé. Régénérez-le dans ORVA SMS → Paramètres → Notifications.");
    return core::refuse("Échec HTTP " + std::to_string(answer.status));
}

} // namespace outside
