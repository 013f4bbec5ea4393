/*
 * Supplies API handlers and guards with the request's account. current_user returns the account
 * the session filter attached, or throws a 401 that tells a missing token apart from an account
 * that is gone. The guards attach that account to the context, and the permission guard first
 * checks the role.
 */
#include "api/api_guards.h"

#include <string>

#include "services/permissions.h"
#include "web/context.h"
#include "web/session_cookie.h"

namespace api {

records::User current_user(web::RequestContext& ctx)
{
    // The session filter has already looked the account up: without one, the token alone tells the refusals apart.
    if (ctx.user())
        return *ctx.user();
    if (!web::session_user_id(ctx.request()))
        throw web::HttpError(401, "Non authentifié");
    throw web::HttpError(401, "Utilisateur introuvable ou inactif");
}

std::optional<records::User> optional_user(web::RequestContext& ctx)
{
    return web::session_user(ctx);
}

web::Guard require_current_user()
{
    return [](web::RequestContext& ctx) { ctx.set_user(current_user(ctx)); };
}

web::Guard require_permission(std::string_view module, std::string_view action)
{
    // The names are copied into owned strings, so the guard stays usable after the views it was
    // built from are gone.
    return [module = std::string(module), action = std::string(action)](web::RequestContext& ctx) {
        records::User user = current_user(ctx);
        if (!permissions::has_permission(user.role, module, action))
            throw web::HttpError(403, "Permission refusée : " + module + "." + action);
        ctx.set_user(std::move(user));
    };
}

} // namespace api
