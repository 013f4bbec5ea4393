#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace core {

/// A naive UTC date-time with microseconds, as the program holds every stored time.
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

DateTime now_utc();
/// "YYYY-MM-DD HH:MM:SS.ffffff", the stored form.
std::string format_datetime(DateTime value);
/// "YYYY-MM-DD HH:MM:SS", followed by ".ffffff" only when the microseconds are not zero.
std::string format_datetime_short(DateTime value);
/// Reads a day written "YYYY-MM-DD"; nothing for any other text or a day that does not exist.
std::optional<std::chrono::sys_days> parse_day(std::string_view text);
/// Reads the stored form, with or without the fraction (CURRENT_TIMESTAMP writes none), or a "T" separator.
std::optional<DateTime> parse_datetime(std::string_view text);
/// Whole seconds since the Unix epoch.
long long unix_seconds(DateTime value);

} // namespace core
