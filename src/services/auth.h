#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace auth {

/// A new bcrypt hash ("$2b$", cost 12, fresh random salt) of the password's UTF-8 bytes.
std::string hash_password(std::string_view plain);
/// True when the bcrypt check succeeds; false when either side is empty or the stored hash is malformed.
bool verify_password(std::string_view plain, std::string_view hashed);

/// The signed session token of a user, issued at `issued_at`: "{id}.{time}.{signature}".
std::string make_session_token(std::int64_t user_id, core::DateTime issued_at = core::now_utc());
/// The user id of a valid token: signed with this installation's key, between 0 and the session lifetime old,
/// and whose first part is a decimal integer. Nothing for any other token.
std::optional<std::int64_t> read_session_token(std::string_view token, core::DateTime now = core::now_utc());

/// URL-safe Base64 without padding.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

} // namespace auth
