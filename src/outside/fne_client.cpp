/*
 * Signs one invoice on the FNE platform. It posts the invoice JSON through a fresh HttpClient with
 * the key as a bearer token, then sorts the outcome four ways: no answer, a non-2xx status, an
 * empty 2xx body, or a JSON body. Every failure carries French text for the invoice page. It also
 * carries a flag saying whether the same request may succeed later.
 */
#include "outside/fne_client.h"

#include "core/text.h"
#include "outside/message_provider.h"

namespace outside {

namespace {

using json = nlohmann::ordered_json;

/// The part of an error body that a refusal quotes.
constexpr std::size_t DETAIL_CHARACTERS = 400;
constexpr int FIRST_SERVER_ERROR = 500;

FneAnswer failure(std::string erreur, bool echec_reseau = false)
{
    return FneAnswer{.body = std::nullopt, .erreur = std::move(erreur), .echec_reseau = echec_reseau};
}

// Quotes at most 400 characters of the body. Only status 500 whose body mentions "signing" gets
// the sticker explanation. Any status of 500 or more is flagged retryable: a 503 sets
// echec_reseau, a 400 does not.
FneAnswer refused_status(const HttpResult& answer)
{
    const std::string detail = core::utf8_prefix(answer.body, DETAIL_CHARACTERS);
    const bool server_side = answer.status >= FIRST_SERVER_ERROR;
    if (answer.status == FIRST_SERVER_ERROR && detail.find("signing") != std::string::npos)
        return failure("La plateforme n'a pas pu signer la facture. Cause la plus fréquente : stock de stickers "
                       "épuisé (Gestion des stickers dans l'espace FNE). Réponse : " + detail,
            server_side);
    return failure("Certification refusée (" + std::to_string(answer.status) + ") : " + detail, server_side);
}

// Only a time-out or a refused connection is flagged retryable. Certificate, size and other
// transfer failures are not, and they name their kind through failure_kind.
FneAnswer unanswered(const HttpResult& answer)
{
    if (answer.failure == HttpFailure::Timeout || answer.failure == HttpFailure::Connection)
        return failure("Plateforme FNE injoignable : " + answer.failure_detail, true);
    return failure("Échec de l'appel à la plateforme FNE (" + failure_kind(answer.failure) + ") : " +
        answer.failure_detail);
}

} // namespace

HttpSettings fne_http_settings(const std::string& base_url)
{
    return provider_http_settings(base_url, FNE_TIMEOUT);
}

FneAnswer sign_invoice(const HttpSettings& settings, std::string_view chemin, std::string_view api_key,
    const json& body)
{
    HttpClient client(settings);
    const HttpResult answer = client.post_json(chemin, json_body(body),
        {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(api_key)}});
    if (!answer.answered())
        return unanswered(answer);
    if (!answer.ok())
        return refused_status(answer);
    // A 2xx body of blanks reads as an empty object, so the caller still sees a success.
    if (core::trim(answer.body).empty())
        return FneAnswer{.body = json::object()};
    // A body that is not JSON is a failure that is not retryable.
    try {
        return FneAnswer{.body = json::parse(answer.body)};
    } catch (const json::exception& e) {
        return failure(std::string("Réponse FNE illisible : ") + e.what());
    }
}

} // namespace outside
