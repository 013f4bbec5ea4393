#include "core/clock.h"

#include <cstdio>

#include "core/text.h"

namespace core {

using namespace std::chrono;

DateTime now_utc()
{
    return time_point_cast<microseconds>(system_clock::now());
}

namespace {

struct Parts {
    year_month_day date;
    hh_mm_ss<microseconds> time;
};

Parts split(DateTime value)
{
    const sys_days day = floor<days>(value);
    return Parts{.date = year_month_day(day), .time = hh_mm_ss<microseconds>(value - day)};
}

std::string format_seconds(const Parts& p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02ld:%02ld:%02lld", static_cast<int>(p.date.year()),
        static_cast<unsigned>(p.date.month()), static_cast<unsigned>(p.date.day()),
        static_cast<long>(p.time.hours().count()), static_cast<long>(p.time.minutes().count()),
        static_cast<long long>(p.time.seconds().count()));
    return buffer;
}

std::string format_fraction(const Parts& p)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(p.time.subseconds().count()));
    return buffer;
}

} // namespace

std::string format_datetime(DateTime value)
{
    const Parts parts = split(value);
    return format_seconds(parts) + format_fraction(parts);
}

std::string format_datetime_short(DateTime value)
{
    const Parts parts = split(value);
    if (parts.time.subseconds().count() == 0)
        return format_seconds(parts);
    return format_seconds(parts) + format_fraction(parts);
}

std::optional<DateTime> parse_datetime(std::string_view text)
{
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    char separator = 0;
    int consumed = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2u-%2u%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute,
            &second, &consumed) != 7 || (separator != ' ' && separator != 'T'))
        return std::nullopt;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    long long micros = 0;
    std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            if (digits < 6) {
                micros = micros * 10 + (rest.front() - '0');
                ++digits;
            }
            rest.remove_prefix(1);
        }
        for (; digits < 6; ++digits)
            micros *= 10;
    }
    if (!trim(rest).empty())
        return std::nullopt;
    return DateTime(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) + microseconds(micros);
}

long long unix_seconds(DateTime value)
{
    return floor<seconds>(value).time_since_epoch().count();
}

} // namespace core
