/*
 * Serves the component catalogue and stock adjustments. Creation, update and a stock movement each
 * read their body through an input schema and pass it to the component service's matching
 * validate. The result then goes to the service, and the answer uses the component or movement
 * output schema. The list filters by search text and low stock, with paging, and a single
 * component is shown whether active or not. Stock movements are registered separately, under the
 * stock module's write permission, while the catalogue routes check the components module.
 */
#include "api/api_components.h"

#include <string>

#include "api/outcomes.h"
#include "api/parameters.h"
#include "api/schema.h"
#include "services/component_service.h"
#include "web/context.h"
#include "web/router.h"

namespace api {

namespace {

using component_service::ComponentCreate;
using component_service::ComponentUpdate;
using component_service::StockMovementCreate;
using records::Component;
using records::StockMovement;

// Output of every catalogue route, including the active flag and both timestamps.
const OutputSchema<Component> COMPONENT_OUT("ComponentOut",
    {{"id", &Component::id}, {"reference", &Component::reference}, {"name", &Component::name},
        {"category", &Component::category}, {"description", &Component::description},
        {"quantity", &Component::quantity}, {"unit_price", &Component::unit_price},
        {"stock_alert_threshold", &Component::stock_alert_threshold}, {"supplier", &Component::supplier},
        {"location", &Component::location}, {"barcode", &Component::barcode}, {"actif", &Component::actif},
        {"created_at", &Component::created_at}, {"updated_at", &Component::updated_at}});

// What a stock adjustment answers: the recorded movement with its delta, reason, optional repair
// and the user who made it.
const OutputSchema<StockMovement> STOCK_MOVEMENT_OUT("StockMovementOut",
    {{"id", &StockMovement::id}, {"component_id", &StockMovement::component_id}, {"delta", &StockMovement::delta},
        {"reason", &StockMovement::reason}, {"repair_id", &StockMovement::repair_id},
        {"user_id", &StockMovement::user_id}, {"note", &StockMovement::note},
        {"created_at", &StockMovement::created_at}});

// Creation requires a nonempty reference and name. Quantity, price and alert threshold carry no
// rules here and are left to the service's validation.
const InputSchema<ComponentCreate> COMPONENT_CREATE("ComponentCreate",
    {{"reference", &ComponentCreate::reference, {.required = true, .min_length = 1, .max_length = 80}},
        {"name", &ComponentCreate::name, {.required = true, .min_length = 1, .max_length = 180}},
        {"category", &ComponentCreate::category, {.max_length = 80}},
        {"description", &ComponentCreate::description}, {"quantity", &ComponentCreate::quantity},
        {"unit_price", &ComponentCreate::unit_price},
        {"stock_alert_threshold", &ComponentCreate::stock_alert_threshold},
        {"supplier", &ComponentCreate::supplier, {.max_length = 180}},
        {"location", &ComponentCreate::location, {.max_length = 80}},
        {"barcode", &ComponentCreate::barcode, {.max_length = 100}}});

// Every field is optional, and only the update carries the active flag, so deactivating a
// component is done through a partial update.
const InputSchema<ComponentUpdate> COMPONENT_UPDATE("ComponentUpdate",
    {{"reference", &ComponentUpdate::reference, {.max_length = 80}},
        {"name", &ComponentUpdate::name, {.max_length = 180}},
        {"category", &ComponentUpdate::category, {.max_length = 80}},
        {"description", &ComponentUpdate::description}, {"quantity", &ComponentUpdate::quantity},
        {"unit_price", &ComponentUpdate::unit_price},
        {"stock_alert_threshold", &ComponentUpdate::stock_alert_threshold},
        {"supplier", &ComponentUpdate::supplier, {.max_length = 180}},
        {"location", &ComponentUpdate::location, {.max_length = 80}},
        {"barcode", &ComponentUpdate::barcode, {.max_length = 100}}, {"actif", &ComponentUpdate::actif}});

// A movement needs the component and the delta. The acting user is not read from the body but
// taken from the session in add_movement.
const InputSchema<StockMovementCreate> STOCK_MOVEMENT_CREATE("StockMovementCreate",
    {{"component_id", &StockMovementCreate::component_id, {.required = true}},
        {"delta", &StockMovementCreate::delta, {.required = true}},
        {"reason", &StockMovementCreate::reason, {.max_length = 40}},
        {"note", &StockMovementCreate::note, {.max_length = 255}},
        {"repair_id", &StockMovementCreate::repair_id}});

const web::QueryParameter LIMIT = limit(1000, 200);
// Off by default, so the stock level does not filter the list unless only_low_stock is true.
const web::QueryParameter ONLY_LOW_STOCK{.name = "only_low_stock", .type = web::QueryParameter::Type::Boolean,
    .description = "Seulement les composants au seuil d'alerte ou en dessous", .default_value = 0};

constexpr const char* NOT_FOUND = "Composant introuvable";

web::Response list_components(web::RequestContext& ctx)
{
    const web::Request& request = ctx.request();
    // A missing search becomes an empty text; limit and offset are read through bounded with their
    // declared parameters.
    const component_service::ComponentFilter filter{.search = web::query_text(request, SEARCH).value_or(""),
        .only_low_stock = web::query_boolean(request, ONLY_LOW_STOCK),
        .limit = bounded(request, LIMIT),
        .offset = bounded(request, OFFSET)};
    return answer_list(COMPONENT_OUT, component_service::list_components(ctx.db(), filter));
}

web::Response create_component(web::RequestContext& ctx)
{
    ComponentCreate input = validated(component_service::validate(COMPONENT_CREATE.read(ctx.request())));
    return answer(COMPONENT_OUT, accepted(component_service::create_component(ctx.db(), std::move(input))), 201);
}

web::Response show_component(web::RequestContext& ctx)
{
    const std::optional<Component> component =
        component_service::get_component(ctx.db(), ctx.path_id("component_id"));
    // The dereference below needs a component, so not_found must leave the handler here; a missing
    // id gets the 404 documented below.
    if (!component)
        not_found(NOT_FOUND);
    return answer(COMPONENT_OUT, *component);
}

web::Response update_component(web::RequestContext& ctx)
{
    // The component id is read from the path only after the body has been read and validated.
    ComponentUpdate changes = validated(component_service::validate(COMPONENT_UPDATE.read(ctx.request())));
    return answer(COMPONENT_OUT, accepted(component_service::update_component(
                                     ctx.db(), ctx.path_id("component_id"), std::move(changes))));
}

web::Response add_movement(web::RequestContext& ctx)
{
    StockMovementCreate input =
        validated(component_service::validate(STOCK_MOVEMENT_CREATE.read(ctx.request())));
    // The session user's id goes with the movement to adjust_stock, and the movement answered
    // carries a user_id.
    return answer(STOCK_MOVEMENT_OUT,
        accepted(component_service::adjust_stock(ctx.db(), std::move(input), ctx.signed_in_user().id)));
}

} // namespace

void register_component_routes(web::Router& router)
{
    using web::Body;
    using web::require_module;
    // One 404 description shared by the routes with a component id in the path.
    const web::RefusalDoc missing{404, NOT_FOUND};
    router.get("/api/components", list_components, require_module("components", "read"),
        {.summary = "Composants actifs, par nom",
            .query = {SEARCH, ONLY_LOW_STOCK, LIMIT, OFFSET},
            .answers = {&COMPONENT_OUT.doc()},
            .answer_is_list = true});
    router.post("/api/components", create_component, require_module("components", "write"), Body::Json,
        {.summary = "Crée un composant (avec son mouvement d'entrée pour une quantité initiale)",
            .body = &COMPONENT_CREATE.doc(),
            .answers = {&COMPONENT_OUT.doc()},
            .success_status = 201,
            .refusals = {{400, "Référence 'EC-01' déjà utilisée"}, {400, "Code-barres '123' déjà utilisé"}}});
    router.get("/api/components/{component_id:int}", show_component, require_module("components", "read"),
        {.summary = "Un composant, actif ou non", .answers = {&COMPONENT_OUT.doc()}, .refusals = {missing}});
    router.patch("/api/components/{component_id:int}", update_component, require_module("components", "write"),
        Body::Json,
        {.summary = "Modifie un composant : seuls les champs envoyés changent ; une quantité nouvelle écrit son "
                    "mouvement d'ajustement",
            .body = &COMPONENT_UPDATE.doc(),
            .answers = {&COMPONENT_OUT.doc()},
            .refusals = {missing, {400, "Code-barres '123' déjà utilisé"}}});
}

void register_stock_routes(web::Router& router)
{
    // Kept in its own registration function under the stock module, so the right to adjust stock
    // is checked apart from the right to edit components.
    router.post("/api/stock/movements", add_movement, web::require_module("stock", "write"), web::Body::Json,
        {.summary = "Ajuste le stock d'un composant et enregistre le mouvement",
            .body = &STOCK_MOVEMENT_CREATE.doc(),
            .answers = {&STOCK_MOVEMENT_OUT.doc()},
            .refusals = {{404, NOT_FOUND}, {400, "Stock insuffisant (3 disponibles)"}}});
}

} // namespace api
