#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

enum class Padding { Keep, Drop };

/// The bytes in the URL- and file-name-safe base64 alphabet ("-" and "_" for "+" and "/"), with or without the
/// closing "=" characters.
std::string base64url_encode(std::string_view bytes, Padding padding = Padding::Keep);

/// The bytes of a base64url text, padded or not. Nothing for any character outside the alphabet, a "=" anywhere
/// but at the end, or a length no encoding can have.
std::optional<std::string> base64url_decode(std::string_view text);

} // namespace core
