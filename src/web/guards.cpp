#include "web/guards.h"

#include <string>

#include "services/permissions.h"
#include "web/context.h"

namespace web {

namespace {

void check_signed_in(const RequestContext& ctx)
{
    if (!ctx.user())
        throw HttpError(401, "not_logged_in");
}

} // namespace

Guard require_user()
{
    return check_signed_in;
}

Guard require_module(std::string_view module, std::string_view action)
{
    return [module = std::string(module), action = std::string(action)](RequestContext& ctx) {
        check_signed_in(ctx);
        if (!permissions::has_permission(ctx.user()->role, module, action))
            throw HttpError(403, "forbidden:" + module + "." + action);
    };
}

} // namespace web
