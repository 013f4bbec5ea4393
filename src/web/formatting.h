#pragma once

#include <string>

#include "core/clock.h"

// Values as pages show them; view models format with these so that templates only place text.
namespace web {

/// An amount rounded to a whole number (halves to the even neighbour) with a blank between groups of three
/// digits: "12 345", "-1 234".
std::string format_amount(double amount);

/// The day of a stored time: "DD/MM/YYYY".
std::string format_day(core::DateTime value);

/// The day and minute of a stored time: "DD/MM/YYYY HH:MM".
std::string format_day_time(core::DateTime value);

} // namespace web
