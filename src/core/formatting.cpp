#include "core/formatting.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace core {

std::string format_amount(double amount)
{
    // nearbyint rounds in the current mode, which is to-nearest-even unless something changed it.
    const double rounded = std::nearbyint(amount);
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e18)
        return std::to_string(amount);
    const bool negative = rounded < 0;
    const std::string digits = std::to_string(static_cast<long long>(std::fabs(rounded)));
    std::string text = negative ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ' ';
        text += digits[i];
    }
    return text;
}

std::string format_day(core::DateTime value)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(value)};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(day.day()),
        static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return text;
}

std::string format_moment(DateTime value)
{
    return format_day(value) + " " + format_datetime(value).substr(11, 5);
}

std::string format_local(core::DateTime value, const char* format)
{
    const auto seconds = static_cast<std::time_t>(unix_seconds(value));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[128];
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

} // namespace core
