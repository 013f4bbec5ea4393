#include "documents/text_format.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace documents {

std::string format_money(double amount)
{
    // nearbyint rounds in the current mode, which is to-nearest-even unless something changed it.
    const double rounded = std::nearbyint(amount);
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 1e18)
        return std::to_string(amount);
    const std::string digits = std::to_string(static_cast<long long>(std::fabs(rounded)));
    std::string text = rounded < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ' ';
        text += digits[i];
    }
    return text;
}

std::string format_date(core::DateTime value)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(value)};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(day.day()),
        static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    return text;
}

std::string shorten(std::string_view text, std::size_t limit)
{
    if (core::utf8_length(text) <= limit)
        return std::string(text);
    return core::utf8_prefix(text, limit > 0 ? limit - 1 : 0) + ".";
}

std::string rccm_number(std::string_view stored)
{
    std::string number = core::trim(stored);
    if (core::to_upper_ascii(number.substr(0, 4)) != "RCCM")
        return number;
    const std::size_t start = number.find_first_not_of(" :.-", 4);
    return start == std::string::npos ? std::string() : number.substr(start);
}

} // namespace documents
