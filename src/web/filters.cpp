#include "web/filters.h"

#include <atomic>

#include "services/user_service.h"
#include "web/context.h"
#include "web/session_cookie.h"

namespace web {

namespace {

// Goes from false to true once and stays so: concurrent requests may each count the accounts before it is set,
// which is harmless.
std::atomic<bool> accounts_exist{false};

bool first_run_allows(std::string_view path)
{
    for (std::string_view prefix : FIRST_RUN_ALLOWED_PREFIXES)
        if (path.substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

std::optional<Response> check_first_run(RequestContext& ctx)
{
    if (!accounts_exist && !user_service::is_first_run(ctx.db()))
        accounts_exist = true;
    if (accounts_exist || first_run_allows(ctx.request().path))
        return std::nullopt;
    return see_other("/setup");
}

std::optional<Response> attach_user(RequestContext& ctx)
{
    ctx.set_user(session_user(ctx));
    return std::nullopt;
}

} // namespace

Filter first_run_filter()
{
    return check_first_run;
}

Filter session_filter()
{
    return attach_user;
}

} // namespace web
