#include "web/session_cookie.h"

#include "core/config.h"
#include "services/auth.h"

namespace web {

Cookie session_cookie(std::int64_t user_id)
{
    const core::Config& config = core::config();
    return Cookie{.name = config.session_cookie_name, .value = auth::make_session_token(user_id),
        .max_age = config.session_lifetime_seconds(), .path = "/", .http_only = true, .same_site = "Lax",
        .secure = config.secure_cookies};
}

void end_session(Response& response)
{
    response.delete_cookie(core::config().session_cookie_name, "/");
}

} // namespace web
