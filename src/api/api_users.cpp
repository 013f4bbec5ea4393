/*
 * Serves the staff accounts API: the list with optional shop and active filters, the role badges,
 * creation and a partial update. Each handler reads its body through one of the InputSchema
 * tables, which answer 422 for faulty fields. It then passes a user_service validator's answer
 * through validated() and a service outcome through check() or accepted(), and writes accounts
 * with the UserOut table. Registration attaches each route's module permission and builds its
 * documentation from the same tables, so the document lists exactly the fields the code reads and
 * writes.
 */
#include "api/api_users.h"

#include <string>
#include <vector>

#include "api/outcomes.h"
#include "services/permissions.h"
#include "services/user_service.h"
#include "web/context.h"
#include "web/router.h"

namespace api {

namespace {

using records::User;
using user_service::UserCreate;
using user_service::UserUpdate;

// Ten fields, written in this order; no other member of the record reaches the answer.
const OutputSchema<User> USER_OUT("UserOut",
    {{"id", &User::id}, {"username", &User::username}, {"email", &User::email}, {"role", &User::role},
        {"nom", &User::nom}, {"prenom", &User::prenom}, {"phone", &User::phone}, {"actif", &User::actif},
        {"boutique_id", &User::boutique_id}, {"created_at", &User::created_at}});

/// A role with its badge.
struct RoleOut {
    std::string role;
    std::string icon;
    std::string label;
    std::string color;
};
const OutputSchema<RoleOut> ROLE_OUT("RoleOut",
    {{"role", &RoleOut::role}, {"icon", &RoleOut::icon}, {"label", &RoleOut::label}, {"color", &RoleOut::color}});

// Username and password are required: a username of 2 to 80 characters and a password of 8 to 128,
// counted in UTF-8 characters. Role and boutique_id are checked only for their type here.
const InputSchema<UserCreate> USER_CREATE("UserCreate",
    {{"username", &UserCreate::username, {.required = true, .min_length = 2, .max_length = 80}},
        {"password", &UserCreate::password, {.required = true, .min_length = 8, .max_length = 128}},
        {"role", &UserCreate::role}, {"nom", &UserCreate::nom, {.max_length = 120}},
        {"prenom", &UserCreate::prenom, {.max_length = 120}}, {"email", &UserCreate::email, {.max_length = 120}},
        {"boutique_id", &UserCreate::boutique_id}});

// No field is required, so any subset may be sent, and a field sent as null is left unchanged. A
// password, when sent, must still be 8 to 128 characters.
const InputSchema<UserUpdate> USER_UPDATE("UserUpdate",
    {{"role", &UserUpdate::role}, {"nom", &UserUpdate::nom, {.max_length = 120}},
        {"prenom", &UserUpdate::prenom, {.max_length = 120}}, {"email", &UserUpdate::email, {.max_length = 120}},
        {"phone", &UserUpdate::phone, {.max_length = 40}}, {"actif", &UserUpdate::actif},
        {"boutique_id", &UserUpdate::boutique_id},
        {"password", &UserUpdate::password, {.min_length = 8, .max_length = 128}}});

const web::QueryParameter BOUTIQUE_ID{.name = "boutique_id", .type = web::QueryParameter::Type::Integer,
    .description = "Comptes de cette boutique ; tous sans elle"};
// The default of 0 means false, so inactive accounts are listed unless the caller asks otherwise.
const web::QueryParameter ONLY_ACTIVE{.name = "only_active", .type = web::QueryParameter::Type::Boolean,
    .description = "Seulement les comptes actifs", .default_value = 0};

// This one text serves both the check in update_user and the route's documented refusal, so the
// two always match.
constexpr const char* OWN_ROLE = "Vous ne pouvez pas changer votre propre rôle";

web::Response list_users(web::RequestContext& ctx)
{
    const web::Request& request = ctx.request();
    // Both filters go to the service as read from the query; answer_list writes each User with
    // USER_OUT in the order the service returns them.
    return answer_list(USER_OUT, user_service::list_users(ctx.db(), web::query_integer(request, BOUTIQUE_ID),
                                     web::query_boolean(request, ONLY_ACTIVE)));
}

web::Response list_roles(web::RequestContext&)
{
    std::vector<RoleOut> roles;
    // One RoleOut per entry of ROLE_LABELS, in the container's iteration order, with each part
    // copied into a std::string that the answer owns.
    for (const auto& [role, badge] : permissions::ROLE_LABELS)
        roles.push_back(RoleOut{.role = std::string(role), .icon = std::string(badge.icon),
            .label = std::string(badge.label), .color = std::string(badge.colour)});
    return answer_list(ROLE_OUT, roles);
}

web::Response create_user(web::RequestContext& ctx)
{
    // A faulty body is refused with 422 before any database work. A validator's refusal is another
    // 422, and a refused create_user becomes 400, or 404 when its message says "introuvable".
    const UserCreate input = USER_CREATE.read(ctx.request());
    validated(user_service::validate(input));
    return answer(USER_OUT, accepted(user_service::create_user(ctx.db(), input)), 201);
}

web::Response update_user(web::RequestContext& ctx)
{
    const std::int64_t user_id = ctx.path_id("user_id");
    const UserUpdate changes = USER_UPDATE.read(ctx.request());
    // An administrator who demoted themselves would lose the administration halfway through.
    if (user_id == ctx.signed_in_user().id && changes.role && *changes.role != permissions::ADMIN)
        throw web::HttpError(400, OWN_ROLE);
    // The own-role check runs before this validation, so a self-demotion is refused with 400 even
    // when the new role would also fail validation.
    validated(user_service::validate(changes));
    // A refusal from the update becomes 400, or 404 when its message says "introuvable".
    check(user_service::update_user(ctx.db(), user_id, changes));
    // The account is read back so the answer shows what was stored; an account gone between the
    // update and the read answers 404.
    const std::optional<User> updated = user_service::find_user(ctx.db(), user_id);
    if (!updated)
        not_found("Utilisateur introuvable");
    return answer(USER_OUT, *updated);
}

} // namespace

// Lets other endpoints write accounts in the same shape as these routes.
const OutputSchema<User>& user_out()
{
    return USER_OUT;
}

void register_user_routes(web::Router& router)
{
    using web::Body;
    using web::require_module;
    router.get("/api/users", list_users, require_module("users", "read"),
        {.summary = "Comptes du personnel, par numéro",
            .query = {BOUTIQUE_ID, ONLY_ACTIVE},
            .answers = {&USER_OUT.doc()},
            .answer_is_list = true});
    router.get("/api/users/roles", list_roles, require_module("users", "read"),
        {.summary = "Les six rôles avec leur icône, leur libellé et leur couleur",
            .answers = {&ROLE_OUT.doc()},
            .answer_is_list = true});
    // The refusals listed here only feed the API document; the handler answers with whatever
    // status and message the service's refusal produces.
    router.post("/api/users", create_user, require_module("users", "write"), Body::Json,
        {.summary = "Crée un compte (le rôle super_admin n'est jamais attribué ici)",
            .body = &USER_CREATE.doc(),
            .answers = {&USER_OUT.doc()},
            .success_status = 201,
            .refusals = {{400, "Rôle invalide (super_admin)"}, {400, "L'utilisateur 'bob' existe déjà"}}});
    router.patch("/api/users/{user_id:int}", update_user, require_module("users", "write"), Body::Json,
        {.summary = "Modifie un compte : seuls les champs envoyés changent ; un mot de passe est haché à nouveau",
            .body = &USER_UPDATE.doc(),
            .answers = {&USER_OUT.doc()},
            .refusals = {{400, OWN_ROLE}, {404, "Utilisateur introuvable"},
                {400, "Impossible de désactiver le dernier administrateur actif"}}});
}

} // namespace api
