#include "api/api_agent.h"

#include <cstddef>
#include <optional>
#include <string>

#include "api/json_body.h"
#include "core/text.h"
#include "services/suivi_service.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/router.h"

namespace api {

namespace {

constexpr std::size_t MAX_TELEPHONE_CHARACTERS = 40;
constexpr std::size_t MAX_REFERENCE_CHARACTERS = 20;

/// A query parameter within its length; longer is refused with 422 before anything is read.
std::optional<std::string> bounded_query(const web::RequestContext& ctx, const char* name, std::size_t max_characters)
{
    std::optional<std::string> value = ctx.query(name);
    if (value && core::utf8_length(*value) > max_characters)
        web::refuse_input({"query", name}, "ensure this value has at most " + std::to_string(max_characters) +
            " characters", "value_error.any_str.max_length");
    return value;
}

Json optional_json(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json state_json(const suivi_service::RepairState& state)
{
    return {{"reference", state.reference}, {"statut", state.statut}, {"statut_libelle", state.statut_libelle},
        {"appareil", optional_json(state.appareil)}, {"panne_declaree", optional_json(state.panne_declaree)},
        {"depose_le", state.depose_le}, {"terminee_le", optional_json(state.terminee_le)},
        {"devis_montant", state.devis_montant ? Json(*state.devis_montant) : Json(nullptr)},
        {"devis_valable_jusqu_au", optional_json(state.devis_valable_jusqu_au)},
        {"devis_accepte_le", optional_json(state.devis_accepte_le)}, {"boutique", optional_json(state.boutique)},
        {"boutique_telephone", optional_json(state.boutique_telephone)}};
}

web::Response suivi(web::RequestContext& ctx)
{
    // The token first: a closed door answers exactly like a path that does not exist, whatever the query.
    switch (suivi_service::check_token(ctx.request().header("X-ORVA-Agent-Token"))) {
    case suivi_service::Door::Closed:
        return json({{"detail", "Not Found"}}, 404);
    case suivi_service::Door::Refused:
        return json({{"detail", "Jeton agent invalide"}}, 401);
    case suivi_service::Door::Open:
        break;
    }
    const std::optional<std::string> telephone = bounded_query(ctx, "telephone", MAX_TELEPHONE_CHARACTERS);
    if (!telephone)
        web::refuse_input({"query", "telephone"}, "field required", "value_error.missing");
    const std::optional<std::string> reference = bounded_query(ctx, "reference", MAX_REFERENCE_CHARACTERS);
    const core::Outcome<suivi_service::Suivi> found = suivi_service::suivi(ctx.db(), *telephone, reference);
    if (!found.ok)
        return json({{"detail", found.message}}, 422);
    Json repairs = Json::array();
    for (const suivi_service::RepairState& state : found.object->reparations)
        repairs.push_back(state_json(state));
    web::Response answer = json({{"client_connu", found.object->client_connu},
        {"prenom", optional_json(found.object->prenom)}, {"reparations", std::move(repairs)}});
    answer.set_header("Cache-Control", "no-store");
    return answer;
}

} // namespace

void register_agent_routes(web::Router& router)
{
    // The token is the door's own access: no session, no permission. Its query is checked by the handler, after the
    // token, so that a closed door answers like a path that does not exist whatever the query says.
    router.get("/api/agent/suivi", suivi, web::public_access(),
        {.summary = "L'état des réparations d'un client, pour l'assistant WhatsApp : en-tête X-ORVA-Agent-Token, "
                    "paramètres telephone (40 caractères au plus, obligatoire) et reference (20 au plus)",
            .refusals = {{401, "Jeton agent invalide"}, {404, "Not Found"}}});
}

} // namespace api
