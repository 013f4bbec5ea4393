#pragma once

#include <string>
#include <string_view>

#include "core/clock.h"

// How values are written on printed documents.
namespace documents {

/// An amount rounded to a whole number (halves to the even neighbour) with a space between groups of three digits:
/// "12 346", "-1 234". A value that is not a finite number is written as it is.
std::string format_money(double amount);

/// The day of a stored time, "DD/MM/YYYY".
std::string format_date(core::DateTime value);

/// The text when it has at most `limit` characters, else its first limit − 1 characters followed by ".".
std::string shorten(std::string_view text, std::size_t limit);

/// A shop's trade register number without the word "RCCM" (any case) that people often type in front of it, nor
/// the spaces, colons, dots and hyphens that followed the word.
std::string rccm_number(std::string_view stored);

} // namespace documents
