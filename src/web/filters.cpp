#include "web/filters.h"

#include <atomic>

#include "core/config.h"
#include "core/logging.h"
#include "db/session.h"
#include "services/auth.h"
#include "services/user_service.h"
#include "web/context.h"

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

bool users_table_has_rows(RequestContext& ctx)
{
    try {
        return user_service::count_users(ctx.db()) > 0;
    } catch (const std::exception& e) {
        // A database that cannot be read counts as holding no account: the wizard stays the way in.
        core::logger("orva.web")->warn("Comptage des comptes impossible : {}", e.what());
        return false;
    }
}

std::optional<Response> check_first_run(RequestContext& ctx)
{
    if (!accounts_exist && users_table_has_rows(ctx))
        accounts_exist = true;
    if (accounts_exist || first_run_allows(ctx.request().path))
        return std::nullopt;
    return see_other("/setup");
}

std::optional<Response> attach_user(RequestContext& ctx)
{
    ctx.set_user(std::nullopt);
    const std::optional<std::string> cookie = ctx.request().cookie(core::config().session_cookie_name);
    if (!cookie)
        return std::nullopt;
    if (const std::optional<std::int64_t> user_id = auth::read_session_token(*cookie))
        ctx.set_user(user_service::find_active_user(ctx.db(), *user_id));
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
