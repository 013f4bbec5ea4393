#include "web/guards.h"

#include <algorithm>
#include <stdexcept>

#include "services/permissions.h"
#include "web/context.h"
#include "web/session_cookie.h"

namespace web {

Access static_asset()
{
    return Access(Access::Kind::Asset);
}

Access public_access()
{
    return Access(Access::Kind::Public);
}

Access require_user()
{
    return Access(Access::Kind::SignedIn);
}

Access require_module(std::string_view module, std::string_view action)
{
    if (!permissions::is_known_module(module))
        throw std::invalid_argument("access declared on an unknown module: \"" + std::string(module) + "\"");
    if (!permissions::is_known_action(action))
        throw std::invalid_argument("access declared with an unknown action: \"" + std::string(action) + "\"");
    return Access(Access::Kind::Module, std::string(module), std::string(action));
}

Access require_role(std::span<const std::string_view> roles, std::string_view area)
{
    Access access(Access::Kind::Roles, std::string(area));
    access.m_roles.assign(roles.begin(), roles.end());
    return access;
}

bool Access::admits(std::string_view role) const
{
    return std::find(m_roles.begin(), m_roles.end(), role) != m_roles.end();
}

void Access::check(const RequestContext& ctx) const
{
    if (m_kind == Kind::Asset || m_kind == Kind::Public)
        return;
    // The session filter has already looked the account up: without one, the token alone tells the refusals apart.
    if (!ctx.user()) {
        const bool has_token = !ctx.request().cookies.empty() && session_user_id(ctx.request());
        throw has_token ? AccessDenied::account_gone() : AccessDenied::not_signed_in();
    }
    if (m_kind == Kind::Module && !permissions::has_permission(ctx.user()->role, m_module, m_action))
        throw AccessDenied::forbidden(m_module, m_action);
    if (m_kind == Kind::Roles && !admits(ctx.user()->role))
        throw AccessDenied::forbidden(m_module);
}

AccessDenied::AccessDenied(int status, std::string detail, std::string api_detail)
    : HttpError(status, std::move(detail)), m_api_detail(std::move(api_detail))
{
}

AccessDenied AccessDenied::not_signed_in()
{
    return AccessDenied(401, "not_logged_in", "Non authentifié");
}

AccessDenied AccessDenied::account_gone()
{
    return AccessDenied(401, "not_logged_in", "Utilisateur introuvable ou inactif");
}

AccessDenied AccessDenied::forbidden(std::string_view module, std::string_view action)
{
    return forbidden(std::string(module) + "." + std::string(action));
}

AccessDenied AccessDenied::forbidden(std::string_view area)
{
    return AccessDenied(403, "forbidden:" + std::string(area), "Permission refusée : " + std::string(area));
}

} // namespace web
