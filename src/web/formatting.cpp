#include "web/formatting.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace web {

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

std::string format_day_time(core::DateTime value)
{
    const auto day = std::chrono::floor<std::chrono::days>(value);
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::minutes>(value - day)};
    char text[8];
    std::snprintf(text, sizeof text, " %02d:%02d", static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()));
    return format_day(value) + text;
}

} // namespace web
