/*
 * Serves the clients, hiding personal data from roles that may not see it. Reading routes answer
 * with the full output schema when the user's role allows it and with the masked one otherwise.
 * Writing routes first refuse such roles with 403. Every route on a single client goes through
 * visible_client, so a client of another shop answers like a missing one. The list is scoped to a
 * shop through effective_boutique. Deletion either deactivates the client or, when forced, asks
 * for its removal.
 */
#include "api/api_clients.h"

#include <string>
#include <vector>

#include "api/outcomes.h"
#include "api/parameters.h"
#include "api/schema.h"
#include "services/client_service.h"
#include "services/permissions.h"
#include "services/scoping.h"
#include "web/client_ip.h"
#include "web/context.h"
#include "web/router.h"

namespace api {

namespace {

using client_service::ClientCreate;
using client_service::ClientOutMasked;
using client_service::ClientStats;
using client_service::ClientUpdate;
using records::Client;

// The full output, used only when the role may see personal data.
const OutputSchema<Client> CLIENT_OUT("ClientOut",
    {{"id", &Client::id}, {"nom", &Client::nom}, {"prenom", &Client::prenom}, {"phone", &Client::phone},
        {"email", &Client::email}, {"ville", &Client::ville}, {"adresse", &Client::adresse}, {"ncc", &Client::ncc},
        {"notes", &Client::notes}, {"actif", &Client::actif}, {"boutique_id", &Client::boutique_id},
        {"created_at", &Client::created_at}});

// The masked form, filled from ClientOutMasked::from_client; unlike CLIENT_OUT it has no ncc
// field.
const OutputSchema<ClientOutMasked> CLIENT_OUT_MASKED("ClientOutMasked",
    {{"id", &ClientOutMasked::id}, {"nom", &ClientOutMasked::nom}, {"prenom", &ClientOutMasked::prenom},
        {"phone", &ClientOutMasked::phone}, {"email", &ClientOutMasked::email}, {"ville", &ClientOutMasked::ville},
        {"adresse", &ClientOutMasked::adresse}, {"notes", &ClientOutMasked::notes},
        {"actif", &ClientOutMasked::actif}, {"boutique_id", &ClientOutMasked::boutique_id},
        {"created_at", &ClientOutMasked::created_at}});

const OutputSchema<ClientStats> CLIENT_STATS(
    "ClientStats", {{"nb_repairs", &ClientStats::nb_repairs}, {"total_depense", &ClientStats::total_depense}});

// Creation needs a nonempty name and phone. boutique_id is optional here because the handler fills
// it in when absent.
const InputSchema<ClientCreate> CLIENT_CREATE("ClientCreate",
    {{"nom", &ClientCreate::nom, {.required = true, .min_length = 1, .max_length = 120}},
        {"prenom", &ClientCreate::prenom, {.max_length = 120}},
        {"phone", &ClientCreate::phone, {.required = true, .min_length = 1, .max_length = 40}},
        {"email", &ClientCreate::email, {.max_length = 120}}, {"ville", &ClientCreate::ville, {.max_length = 80}},
        {"adresse", &ClientCreate::adresse, {.max_length = 255}}, {"ncc", &ClientCreate::ncc, {.max_length = 40}},
        {"notes", &ClientCreate::notes, {.max_length = 1000}}, {"boutique_id", &ClientCreate::boutique_id}});

// No field is required, so a body may carry any subset of these.
const InputSchema<ClientUpdate> CLIENT_UPDATE("ClientUpdate",
    {{"nom", &ClientUpdate::nom, {.max_length = 120}}, {"prenom", &ClientUpdate::prenom, {.max_length = 120}},
        {"phone", &ClientUpdate::phone, {.max_length = 40}}, {"email", &ClientUpdate::email, {.max_length = 120}},
        {"ville", &ClientUpdate::ville, {.max_length = 80}}, {"adresse", &ClientUpdate::adresse, {.max_length = 255}},
        {"ncc", &ClientUpdate::ncc, {.max_length = 40}}, {"notes", &ClientUpdate::notes, {.max_length = 1000}},
        {"actif", &ClientUpdate::actif}, {"boutique_id", &ClientUpdate::boutique_id}});

const web::QueryParameter LIMIT = limit(500, 100);
// Off by default, so a DELETE deactivates the client unless force=true is sent.
const web::QueryParameter FORCE{.name = "force", .type = web::QueryParameter::Type::Boolean,
    .description = "Supprimer définitivement (refusé tant que des réparations y sont rattachées) au lieu de "
                   "désactiver",
    .default_value = 0};

constexpr const char* NOT_FOUND = "Client introuvable";

// Decided by the role of the session's user alone, not by its shop.
bool sees_pii(const web::RequestContext& ctx)
{
    return permissions::can_see_client_pii(ctx.signed_in_user().role);
}

/// Personal data is written by the roles that may see it only.
void require_pii(const web::RequestContext& ctx, std::string refusal)
{
    if (!sees_pii(ctx))
        throw web::HttpError(403, std::move(refusal));
}

/// The client of the path that the user may see; 404 for a missing one or another shop's.
Client visible_client(web::RequestContext& ctx)
{
    return in_sight(ctx.signed_in_user(), client_service::get_client(ctx.db(), ctx.path_id("client_id")), NOT_FOUND);
}

web::Response list_clients(web::RequestContext& ctx)
{
    const web::Request& request = ctx.request();
    // The asked boutique goes through effective_boutique together with the user, which decides the
    // shop actually filtered on. A missing search becomes an empty text.
    const client_service::ClientFilter filter{
        .boutique_id = scoping::effective_boutique(ctx.signed_in_user(), web::query_integer(request, SCOPED_BOUTIQUE)),
        .search = web::query_text(request, SEARCH).value_or(""),
        .limit = bounded(request, LIMIT),
        .offset = bounded(request, OFFSET)};
    const std::vector<Client> clients = client_service::list_clients(ctx.db(), filter);
    if (sees_pii(ctx))
        return answer_list(CLIENT_OUT, clients);
    // Each client is turned into its masked form by from_client before being written.
    return answer_list(CLIENT_OUT_MASKED, clients, &ClientOutMasked::from_client);
}

web::Response create_client(web::RequestContext& ctx)
{
    // The role check comes before the body is read, so a refused role gets 403 whatever it sends.
    require_pii(ctx, "Création de client réservée au secrétariat et à l'admin");
    ClientCreate input = CLIENT_CREATE.read(ctx.request());
    // As on the client form: staff of a shop who name none create the client in their own shop.
    if (!input.boutique_id)
        input.boutique_id = ctx.signed_in_user().boutique_id;
    // Validation runs after the default shop is filled in, so it checks the shop that will
    // actually be used.
    input = validated(client_service::validate(std::move(input)));
    return answer(CLIENT_OUT, accepted(client_service::create_client(ctx.db(), std::move(input))), 201);
}

web::Response show_client(web::RequestContext& ctx)
{
    const Client client = visible_client(ctx);
    if (sees_pii(ctx))
        return answer(CLIENT_OUT, client);
    return answer(CLIENT_OUT_MASKED, ClientOutMasked::from_client(client));
}

web::Response client_stats(web::RequestContext& ctx)
{
    // visible_client runs first, so the statistics of another shop's client answer 404 like a
    // missing one.
    return answer(CLIENT_STATS, client_service::client_stats(ctx.db(), visible_client(ctx).id));
}

web::Response update_client(web::RequestContext& ctx)
{
    // Role first, then the client. A refused role gets 403 even for a client it could not see, and
    // the body is read only once both checks pass.
    require_pii(ctx, "Modification des données client réservée au secrétariat et à l'admin");
    const std::int64_t client_id = visible_client(ctx).id;
    ClientUpdate changes = validated(client_service::validate(CLIENT_UPDATE.read(ctx.request())));
    return answer(CLIENT_OUT, accepted(client_service::update_client(ctx.db(), client_id, std::move(changes))));
}

web::Response delete_client(web::RequestContext& ctx)
{
    require_pii(ctx, "Suppression réservée au secrétariat et à l'admin");
    const std::int64_t client_id = visible_client(ctx).id;
    // FORCE absent or false keeps the client as a deactivated record. True asks the service for a
    // definitive deletion; the documented 400 covers a client that still has repairs attached.
    const client_service::Deletion mode = web::query_boolean(ctx.request(), FORCE)
        ? client_service::Deletion::Force
        : client_service::Deletion::Deactivate;
    // The acting user's id and the request's client IP are handed to the service along with the
    // mode.
    const core::Outcome<> outcome = client_service::delete_client(
        ctx.db(), client_id, mode, ctx.signed_in_user().id, web::client_ip(ctx.request()));
    check(outcome);
    return ok_message(outcome.message);
}

} // namespace

void register_client_routes(web::Router& router)
{
    using web::Body;
    using web::require_module;
    // One 404 description shared by the routes that take a client id from the path.
    const web::RefusalDoc missing{404, NOT_FOUND};
    router.get("/api/clients", list_clients, require_module("clients", "read"),
        {.summary = "Clients actifs (données personnelles masquées pour les rôles qui ne peuvent pas les voir)",
            .query = {SCOPED_BOUTIQUE, SEARCH, LIMIT, OFFSET},
            .answers = {&CLIENT_OUT.doc(), &CLIENT_OUT_MASKED.doc()},
            .answer_is_list = true});
    router.post("/api/clients", create_client, require_module("clients", "write"), Body::Json,
        {.summary = "Crée un client",
            .body = &CLIENT_CREATE.doc(),
            .answers = {&CLIENT_OUT.doc()},
            .success_status = 201,
            .refusals = {{403, "Création de client réservée au secrétariat et à l'admin"},
                {400, "La boutique #9 n'existe pas."}}});
    router.get("/api/clients/{client_id:int}", show_client, require_module("clients", "read"),
        {.summary = "Un client (masqué pour les rôles qui ne peuvent pas voir ses données personnelles)",
            .answers = {&CLIENT_OUT.doc(), &CLIENT_OUT_MASKED.doc()},
            .refusals = {missing}});
    router.get("/api/clients/{client_id:int}/stats", client_stats, require_module("clients", "read"),
        {.summary = "Nombre de réparations et total payé d'un client", .answers = {&CLIENT_STATS.doc()},
            .refusals = {missing}});
    router.patch("/api/clients/{client_id:int}", update_client, require_module("clients", "write"), Body::Json,
        {.summary = "Modifie un client : seuls les champs envoyés (non nuls) changent",
            .body = &CLIENT_UPDATE.doc(),
            .answers = {&CLIENT_OUT.doc()},
            .refusals = {{403, "Modification des données client réservée au secrétariat et à l'admin"}, missing}});
    router.del("/api/clients/{client_id:int}", delete_client, require_module("clients", "write"), Body::Form,
        {.summary = "Désactive un client, ou le supprime avec force=true s'il n'a aucune réparation",
            .query = {FORCE},
            .answers = {&ok_message_doc()},
            .refusals = {{403, "Suppression réservée au secrétariat et à l'admin"}, missing,
                {400, "Impossible : 3 réparation(s) rattachée(s)"}}});
}

} // namespace api
