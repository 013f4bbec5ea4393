#pragma once

#include <string>

#include "core/clock.h"

// Values as people read them, the same on pages and printed documents: view models and document builders format
// with these, so templates and layouts only place text.
namespace core {

/// An amount rounded to a whole number (halves to the even neighbour) with a blank between groups of three
/// digits: "12 345", "-1 234". A value that is not a finite number is written as it is.
std::string format_amount(double amount);

/// The day of a stored time: "DD/MM/YYYY".
std::string format_day(core::DateTime value);

/// The day and minute of a stored time: "DD/MM/YYYY HH:MM" (UTC, the time of the shops' zone).
std::string format_moment(core::DateTime value);

/// A moment in the server's local time, as the strftime format writes it ("%d/%m/%Y %H:%M"): what printed tickets
/// show of the time they are printed.
std::string format_local(core::DateTime value, const char* format);

} // namespace core
