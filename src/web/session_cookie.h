#pragma once

#include <cstdint>

#include "web/http.h"

namespace web {

/// The session cookie of a signed-in user: the signed token, 12 hours, path "/", HttpOnly, SameSite=Lax, and
/// Secure when secure cookies are configured.
Cookie session_cookie(std::int64_t user_id);

/// Deletes the session cookie in the browser.
void end_session(Response& response);

} // namespace web
