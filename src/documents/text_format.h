#pragma once

#include <string>
#include <string_view>

// How values are written on printed documents.
namespace documents {

/// The text when it has at most `limit` characters, else its first limit − 1 characters followed by ".".
std::string shorten(std::string_view text, std::size_t limit);

/// A shop's trade register number without the word "RCCM" (any case) that people often type in front of it, nor
/// the spaces, colons, dots and hyphens that followed the word.
std::string rccm_number(std::string_view stored);

} // namespace documents
