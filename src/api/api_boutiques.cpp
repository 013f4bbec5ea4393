/*
 * Serves the shops: a list, creation and a partial update. Both input schemas are built from the
 * service's shop field table, so their length limits follow that table. Creation requires a
 * nonempty name, while the update makes every field optional and adds the active flag. Each write
 * reads the body through its schema, passes it to the service's validate, then to the service
 * itself, and answers with the shop output schema.
 */
#include "api/api_boutiques.h"

#include <algorithm>
#include <vector>

#include "api/outcomes.h"
#include "api/schema.h"
#include "services/boutique_service.h"
#include "web/context.h"
#include "web/router.h"

namespace api {

namespace {

using boutique_service::BoutiqueCreate;
using boutique_service::BoutiqueUpdate;
using records::Boutique;

const OutputSchema<Boutique> BOUTIQUE_OUT("BoutiqueOut",
    {{"id", &Boutique::id}, {"nom", &Boutique::nom}, {"adresse", &Boutique::adresse}, {"ville", &Boutique::ville},
        {"telephone", &Boutique::telephone}, {"email", &Boutique::email}, {"code_postal", &Boutique::code_postal},
        {"pays", &Boutique::pays}, {"code_pays", &Boutique::code_pays}, {"currency", &Boutique::currency},
        {"actif", &Boutique::actif}, {"created_at", &Boutique::created_at}});

enum class NameRule { Required, Optional };

/// The shop fields with the limits of the shop form, which shares them.
template <class Input>
std::vector<InputField<Input>> shop_fields(NameRule name_rule)
{
    std::vector<InputField<Input>> fields;
    for (const boutique_service::BoutiqueField& field : boutique_service::BOUTIQUE_FIELDS) {
        // Only the name can be required, and only for creation. With Required, "nom" gets required
        // and a minimum of 1 character, so an empty name is refused. With Optional, and for every
        // other field, there is no minimum and only the table's maximum applies.
        const bool required = name_rule == NameRule::Required && field.name == "nom";
        fields.emplace_back(field.name, field.member,
            FieldRules{.required = required,
                .min_length = required ? std::optional<std::size_t>(1) : std::nullopt,
                .max_length = field.max_length});
    }
    return fields;
}

const InputSchema<BoutiqueCreate> BOUTIQUE_CREATE("BoutiqueCreate", shop_fields<BoutiqueCreate>(NameRule::Required));

const InputSchema<BoutiqueUpdate> BOUTIQUE_UPDATE("BoutiqueUpdate", [] {
    std::vector<InputField<BoutiqueUpdate>> fields = shop_fields<BoutiqueUpdate>(NameRule::Optional);
    // Appended after the shared fields, so only the update accepts the active flag and a create
    // body has none.
    fields.emplace_back("actif", &BoutiqueUpdate::actif);
    return fields;
}());

// Defaults to true, so a plain GET lists the active shops only.
const web::QueryParameter ONLY_ACTIVE{.name = "only_active", .type = web::QueryParameter::Type::Boolean,
    .description = "Seulement les boutiques actives", .default_value = 1};

web::Response list_boutiques(web::RequestContext& ctx)
{
    if (web::query_boolean(ctx.request(), ONLY_ACTIVE))
        return answer_list(BOUTIQUE_OUT, boutique_service::list_active_boutiques(ctx.db()));
    // With only_active false, every shop is listed and sorted here by name. The stable sort keeps
    // the service's order among shops that share a name.
    std::vector<Boutique> boutiques = boutique_service::list_boutiques(ctx.db());
    std::stable_sort(boutiques.begin(), boutiques.end(),
        [](const Boutique& a, const Boutique& b) { return a.nom < b.nom; });
    return answer_list(BOUTIQUE_OUT, boutiques);
}

web::Response create_boutique(web::RequestContext& ctx)
{
    // The body is read and validated before anything is written; the created shop is answered with
    // 201.
    const BoutiqueCreate input = validated(boutique_service::validate(BOUTIQUE_CREATE.read(ctx.request())));
    return answer(BOUTIQUE_OUT, accepted(boutique_service::create_boutique(ctx.db(), input)), 201);
}

web::Response update_boutique(web::RequestContext& ctx)
{
    const BoutiqueUpdate changes = validated(boutique_service::validate(BOUTIQUE_UPDATE.read(ctx.request())));
    // The shop id comes from the path, and a missing shop is documented as 404.
    return answer(
        BOUTIQUE_OUT, accepted(boutique_service::update_boutique(ctx.db(), ctx.path_id("boutique_id"), changes)));
}

} // namespace

void register_boutique_routes(web::Router& router)
{
    using web::Body;
    using web::require_module;
    router.get("/api/boutiques", list_boutiques, web::require_user(),
        {.summary = "Boutiques, par nom", .query = {ONLY_ACTIVE}, .answers = {&BOUTIQUE_OUT.doc()},
            .answer_is_list = true});
    router.post("/api/boutiques", create_boutique, require_module("settings", "write"), Body::Json,
        {.summary = "Crée une boutique active",
            .body = &BOUTIQUE_CREATE.doc(),
            .answers = {&BOUTIQUE_OUT.doc()},
            .success_status = 201});
    router.patch("/api/boutiques/{boutique_id:int}", update_boutique, require_module("settings", "write"),
        Body::Json,
        {.summary = "Modifie une boutique : seuls les champs envoyés changent",
            .body = &BOUTIQUE_UPDATE.doc(),
            .answers = {&BOUTIQUE_OUT.doc()},
            .refusals = {{404, "Boutique introuvable"}}});
}

} // namespace api
