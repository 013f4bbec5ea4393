#include "api/api_guards.h"

#include <string>

#include "core/config.h"
#include "services/auth.h"
#include "services/permissions.h"
#include "services/user_service.h"
#include "web/context.h"

namespace api {

namespace {

std::optional<std::int64_t> session_user_id(const web::RequestContext& ctx)
{
    const std::optional<std::string> cookie = ctx.request().cookie(core::config().session_cookie_name);
    if (!cookie)
        return std::nullopt;
    return auth::read_session_token(*cookie);
}

} // namespace

records::User current_user(web::RequestContext& ctx)
{
    const std::optional<std::int64_t> user_id = session_user_id(ctx);
    if (!user_id)
        throw web::HttpError(401, "Non authentifié");
    std::optional<records::User> user = user_service::find_active_user(ctx.db(), *user_id);
    if (!user)
        throw web::HttpError(401, "Utilisateur introuvable ou inactif");
    return *user;
}

std::optional<records::User> optional_user(web::RequestContext& ctx)
{
    const std::optional<std::int64_t> user_id = session_user_id(ctx);
    if (!user_id)
        return std::nullopt;
    return user_service::find_active_user(ctx.db(), *user_id);
}

web::Guard require_current_user()
{
    return [](web::RequestContext& ctx) { ctx.set_user(current_user(ctx)); };
}

web::Guard require_permission(std::string_view module, std::string_view action)
{
    return [module = std::string(module), action = std::string(action)](web::RequestContext& ctx) {
        records::User user = current_user(ctx);
        if (!permissions::has_permission(user.role, module, action))
            throw web::HttpError(403, "Permission refusée : " + module + "." + action);
        ctx.set_user(std::move(user));
    };
}

} // namespace api
