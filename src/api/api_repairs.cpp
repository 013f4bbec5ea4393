/*
 * Serves the repair endpoints of the JSON API: a filtered list, creation, one repair, its history,
 * partial updates, and the use of a stock component. Handlers that act on one repair first fetch
 * it through visible_repair, so a repair the user may not see answers 404 before any body is read
 * or any row is changed. Request bodies go through the schema reader and then the service's
 * validation, and service outcomes turn into answers or refusals through accepted. visible_repair
 * is shared with other API files, such as the invoice routes.
 */
#include "api/api_repairs.h"

#include <string>
#include <vector>

#include "api/outcomes.h"
#include "api/parameters.h"
#include "api/schema.h"
#include "services/repair_service.h"
#include "services/scoping.h"
#include "web/context.h"
#include "web/router.h"
#include "web/routes_repairs.h"

namespace api {

namespace {

using records::Repair;
using records::RepairHistory;
using repair_service::RepairCreate;
using repair_service::RepairDetails;
using repair_service::RepairUpdate;

/// The quote, portal and signature columns are not exposed.
const OutputSchema<Repair> REPAIR_OUT("RepairOut",
    {{"id", &Repair::id}, {"reference", &Repair::reference}, {"client_id", &Repair::client_id},
        {"technician_id", &Repair::technician_id}, {"boutique_id", &Repair::boutique_id},
        {"device_brand", &Repair::device_brand}, {"device_model", &Repair::device_model},
        {"serial_number", &Repair::serial_number}, {"problem_desc", &Repair::problem_desc},
        {"diagnostic", &Repair::diagnostic}, {"travaux", &Repair::travaux}, {"status", &Repair::status},
        {"priority", &Repair::priority}, {"estimated_cost", &Repair::estimated_cost},
        {"final_cost", &Repair::final_cost}, {"deposit_amount", &Repair::deposit_amount},
        {"warranty_days", &Repair::warranty_days}, {"created_at", &Repair::created_at},
        {"updated_at", &Repair::updated_at}, {"completed_at", &Repair::completed_at}});

// The history entry shape, written in the order the repair's details hold the entries.
const OutputSchema<RepairHistory> REPAIR_HISTORY_OUT("RepairHistoryOut",
    {{"id", &RepairHistory::id}, {"repair_id", &RepairHistory::repair_id}, {"status", &RepairHistory::status},
        {"note", &RepairHistory::note}, {"author_id", &RepairHistory::author_id},
        {"created_at", &RepairHistory::created_at}});

/// What the consumption of a component answers: the new repair-component row.
struct ComponentAdded {
    // Left at true, because add_component builds this only from the row that accepted returned.
    bool ok = true;
    std::int64_t id = 0;
    std::string message;
};
const OutputSchema<ComponentAdded> COMPONENT_ADDED("ComponentAdded",
    {{"ok", &ComponentAdded::ok}, {"id", &ComponentAdded::id}, {"message", &ComponentAdded::message}});

// Only client_id is required. The defaults are JSON text for the description: priority and status
// are quoted through json_string, the costs are "0.0", and the warranty days are a plain number.
const InputSchema<RepairCreate> REPAIR_CREATE("RepairCreate",
    {{"client_id", &RepairCreate::client_id, {.required = true}},
        {"device_brand", &RepairCreate::device_brand, {.max_length = 80}},
        {"device_model", &RepairCreate::device_model, {.max_length = 120}},
        {"serial_number", &RepairCreate::serial_number, {.max_length = 80}},
        {"problem_desc", &RepairCreate::problem_desc},
        {"priority", &RepairCreate::priority, {.default_json = json_string(repair_service::DEFAULT_PRIORITY)}},
        {"status", &RepairCreate::status, {.default_json = json_string(repair_service::DEFAULT_STATUS)}},
        {"estimated_cost", &RepairCreate::estimated_cost, {.default_json = "0.0"}},
        {"deposit_amount", &RepairCreate::deposit_amount, {.default_json = "0.0"}},
        {"warranty_days", &RepairCreate::warranty_days,
            {.default_json = std::to_string(repair_service::DEFAULT_WARRANTY_DAYS)}},
        {"technician_id", &RepairCreate::technician_id}, {"boutique_id", &RepairCreate::boutique_id}});

// Every field is optional, matching the rule that only the fields sent change; client_id,
// boutique_id and warranty_days are not listed.
const InputSchema<RepairUpdate> REPAIR_UPDATE("RepairUpdate",
    {{"device_brand", &RepairUpdate::device_brand, {.max_length = 80}},
        {"device_model", &RepairUpdate::device_model, {.max_length = 120}},
        {"serial_number", &RepairUpdate::serial_number, {.max_length = 80}},
        {"problem_desc", &RepairUpdate::problem_desc}, {"diagnostic", &RepairUpdate::diagnostic},
        {"travaux", &RepairUpdate::travaux}, {"status", &RepairUpdate::status},
        {"priority", &RepairUpdate::priority}, {"estimated_cost", &RepairUpdate::estimated_cost},
        {"final_cost", &RepairUpdate::final_cost}, {"deposit_amount", &RepairUpdate::deposit_amount},
        {"technician_id", &RepairUpdate::technician_id}});

const web::QueryParameter LIMIT = limit(500, 100);
const web::QueryParameter STATUS{.name = "status", .description = "Statut exact (reçu, prêt, ...)"};
const web::QueryParameter CLIENT_ID{
    .name = "client_id", .type = web::QueryParameter::Type::Integer, .description = "Réparations de ce client"};
const web::QueryParameter TECHNICIAN_ID{.name = "technician_id", .type = web::QueryParameter::Type::Integer,
    .description = "Réparations de ce technicien"};
// A minimum and default of 1, so a call that sends no quantity is described as using one unit.
const web::QueryParameter QUANTITY{.name = "quantity", .type = web::QueryParameter::Type::Integer,
    .description = "Unités consommées", .minimum = 1, .default_value = 1};

constexpr const char* NOT_FOUND = "Réparation introuvable";

web::Response list_repairs(web::RequestContext& ctx)
{
    const web::Request& request = ctx.request();
    // The shop asked for through SCOPED_BOUTIQUE passes through effective_boutique with the user,
    // so the filter holds only what that function returns; an absent search becomes "".
    const repair_service::RepairFilter filter{
        .boutique_id = scoping::effective_boutique(ctx.signed_in_user(), web::query_integer(request, SCOPED_BOUTIQUE)),
        .status = web::query_text(request, STATUS),
        .client_id = web::query_integer(request, CLIENT_ID),
        .technician_id = web::query_integer(request, TECHNICIAN_ID),
        .search = web::query_text(request, SEARCH).value_or(""),
        .limit = bounded(request, LIMIT),
        .offset = bounded(request, OFFSET)};
    return answer_list(REPAIR_OUT, repair_service::list_repairs(ctx.db(), filter));
}

web::Response create_repair(web::RequestContext& ctx)
{
    RepairCreate input = validated(repair_service::validate(REPAIR_CREATE.read(ctx.request())));
    // Validation runs before take_in_repair; a refused outcome answers with Refusal::BadRequest,
    // and a created repair answers 201.
    return answer(REPAIR_OUT, accepted(web::take_in_repair(ctx, std::move(input)), Refusal::BadRequest), 201);
}

web::Response show_repair(web::RequestContext& ctx)
{
    return answer(REPAIR_OUT, visible_repair(ctx).repair);
}

web::Response repair_history(web::RequestContext& ctx)
{
    // The history comes from the details already fetched with the repair.
    return answer_list(REPAIR_HISTORY_OUT, visible_repair(ctx).history);
}

web::Response update_repair(web::RequestContext& ctx)
{
    const std::int64_t repair_id = visible_repair(ctx).repair.id;
    // The repair is checked before the body is read, and the update records the signed-in user's
    // id.
    RepairUpdate changes = validated(repair_service::validate(REPAIR_UPDATE.read(ctx.request())));
    return answer(REPAIR_OUT,
        accepted(repair_service::update_repair(ctx.db(), repair_id, std::move(changes), ctx.signed_in_user().id),
            Refusal::BadRequest));
}

web::Response add_component(web::RequestContext& ctx)
{
    const std::int64_t repair_id = visible_repair(ctx).repair.id;
    core::Outcome<records::RepairComponent> outcome = repair_service::add_component_to_repair(ctx.db(), repair_id,
        ctx.path_id("component_id"), *web::query_integer(ctx.request(), QUANTITY), ctx.signed_in_user().id);
    // The message is copied before the outcome is moved into accepted, because it can't be read
    // from the moved outcome afterwards.
    std::string message = outcome.message;
    const records::RepairComponent row = accepted(std::move(outcome));
    return answer(COMPONENT_ADDED, ComponentAdded{.id = row.id, .message = std::move(message)});
}

} // namespace

// Reads the path id under "repair_id", so every route that calls this must name its placeholder
// that way.
RepairDetails visible_repair(web::RequestContext& ctx)
{
    return in_sight(ctx.signed_in_user(), repair_service::get_repair(ctx.db(), ctx.path_id("repair_id")), NOT_FOUND);
}

// Registers each route with its guard, body kind and declared refusals; the component route reads
// its quantity from the query even though its body kind is Form.
void register_repair_routes(web::Router& router)
{
    using web::Body;
    using web::require_module;
    const web::RefusalDoc missing{404, NOT_FOUND};
    router.get("/api/repairs", list_repairs, require_module("repairs", "read"),
        {.summary = "Réparations, des plus récentes aux plus anciennes",
            .query = {SCOPED_BOUTIQUE, STATUS, CLIENT_ID, TECHNICIAN_ID, SEARCH, LIMIT, OFFSET},
            .answers = {&REPAIR_OUT.doc()},
            .answer_is_list = true});
    router.post("/api/repairs", create_repair, require_module("repairs", "write"), Body::Json,
        {.summary = "Enregistre une réparation (le personnel d'une boutique la prend pour sa boutique)",
            .body = &REPAIR_CREATE.doc(),
            .answers = {&REPAIR_OUT.doc()},
            .success_status = 201,
            .refusals = {{400, "Client introuvable"}, {400, "Ce client est inactif. Réactivez-le d'abord."}}});
    router.get("/api/repairs/{repair_id:int}", show_repair, require_module("repairs", "read"),
        {.summary = "Une réparation", .answers = {&REPAIR_OUT.doc()}, .refusals = {missing}});
    router.get("/api/repairs/{repair_id:int}/history", repair_history, require_module("repairs", "read"),
        {.summary = "L'historique d'une réparation, du plus ancien au plus récent",
            .answers = {&REPAIR_HISTORY_OUT.doc()},
            .answer_is_list = true,
            .refusals = {missing}});
    router.patch("/api/repairs/{repair_id:int}", update_repair, require_module("repairs", "write"), Body::Json,
        {.summary = "Modifie une réparation : seuls les champs envoyés changent ; un statut suit les transitions "
                    "permises",
            .body = &REPAIR_UPDATE.doc(),
            .answers = {&REPAIR_OUT.doc()},
            .refusals = {missing, {400, "Transition non autorisée : 'reçu' → 'livré'"}}});
    router.post("/api/repairs/{repair_id:int}/components/{component_id:int}", add_component,
        require_module("repairs", "write"), Body::Form,
        {.summary = "Consomme un composant du stock pour la réparation (avec son mouvement de stock)",
            .query = {QUANTITY},
            .answers = {&COMPONENT_ADDED.doc()},
            .refusals = {missing, {404, "Composant introuvable"},
                {400, "Stock insuffisant ou modifié concurremment (3 disponible)"}}});
}

} // namespace api
