/*
 * Issues, reads and deletes the session cookie. Its name comes from the configuration; its value
 * is a token made and checked by the auth service. session_user_id needs only the token;
 * session_user then loads the account.
 */
#include "web/session_cookie.h"

#include "core/config.h"
#include "services/auth.h"
#include "services/user_service.h"
#include "web/context.h"

namespace web {

Cookie session_cookie(std::int64_t user_id)
{
    const core::Config& config = core::config();
    // The lifetime and the Secure flag come from the configuration; HttpOnly and SameSite=Lax are
    // fixed here.
    return Cookie{.name = config.session_cookie_name, .value = auth::make_session_token(user_id),
        .max_age = config.session_lifetime_seconds(), .path = "/", .http_only = true, .same_site = "Lax",
        .secure = config.secure_cookies};
}

void end_session(Response& response)
{
    // Deleted with the same path "/" the cookie was set with.
    response.delete_cookie(core::config().session_cookie_name, "/");
}

std::optional<std::int64_t> session_user_id(const Request& request)
{
    const std::optional<std::string> cookie = request.cookie(core::config().session_cookie_name);
    if (!cookie)
        return std::nullopt;
    // A cookie whose token fails the check yields no id.
    return auth::read_session_token(*cookie);
}

std::optional<records::User> session_user(RequestContext& ctx)
{
    const std::optional<std::int64_t> user_id = session_user_id(ctx.request());
    if (!user_id)
        return std::nullopt;
    // A valid token still gives nobody when find_active_user finds no active account.
    return user_service::find_active_user(ctx.db(), *user_id);
}

} // namespace web
