#pragma once

#include <cstdint>
#include <optional>

#include "records/user.h"
#include "web/http.h"

namespace web {

class RequestContext;

/// The session cookie of a signed-in user: the signed token, 12 hours, path "/", HttpOnly, SameSite=Lax, and
/// Secure when secure cookies are configured.
Cookie session_cookie(std::int64_t user_id);

/// Deletes the session cookie in the browser.
void end_session(Response& response);

/// The account id of the request's session cookie when its token is valid; no database involved.
std::optional<std::int64_t> session_user_id(const Request& request);
/// The active account named by a valid session cookie, or nobody.
std::optional<records::User> session_user(RequestContext& ctx);

} // namespace web
