/*
 * Formats and parses the program's UTC date-times to the microsecond, all at fixed character
 * positions. Formatting splits a value once into a calendar date and a time of day, and builds the
 * seconds part and the six-digit fraction separately, so the short form can leave the fraction
 * off. Parsing checks the separators, reads each field through digits_at and checks ranges, the
 * date through year_month_day::ok. It accepts a fraction of any length, keeping six digits.
 */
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
    // floor, not a plain cast, so a time before 1970 lands on its own day with a non-negative time
    // of day.
    const sys_days day = floor<days>(value);
    return Parts{.date = year_month_day(day), .time = hh_mm_ss<microseconds>(value - day)};
}

std::string format_seconds(const Parts& p)
{
    // A four-digit year gives 19 characters; snprintf truncates anything that would not fit.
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

/// The number that `count` digits starting at `at` write; nothing when one of them is not a digit.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    // substr clamps a short slice, which then reads fewer digits without failing; both callers
    // check the text's length first.
    for (const char c : text.substr(at, count)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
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

std::optional<sys_days> parse_day(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::optional<int> year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
    if (!year || !month || !day)
        return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
        std::chrono::day(static_cast<unsigned>(*day))};
    // "2023-02-30" passes digit by digit, but ok() refuses it.
    return date.ok() ? std::optional<sys_days>(date) : std::nullopt;
}

std::optional<DateTime> parse_datetime(std::string_view text)
{
    // Fixed positions, "YYYY-MM-DD HH:MM:SS" ("T" also between date and time), read without sscanf: every
    // date-time of every listed row comes through here.
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const std::optional<sys_days> date = parse_day(text.substr(0, 10));
    const std::optional<int> hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2),
                             second = digits_at(text, 17, 2);
    // A second of 60 is accepted and rolls over into the next minute when added below.
    if (!date || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    long long micros = 0;
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            // Digits past the sixth are skipped, not rounded: ".1234567" gives 123456 µs. The loop
            // below scales shorter fractions: ".5" gives 500000 µs.
            if (digits < 6) {
                micros = micros * 10 + (rest.front() - '0');
                ++digits;
            }
            rest.remove_prefix(1);
        }
        for (; digits < 6; ++digits)
            micros *= 10;
    }
    // Trailing blanks pass; any other suffix, such as "Z" or "+00:00", is refused.
    if (!trim(rest).empty())
        return std::nullopt;
    return DateTime(*date) + hours(*hour) + minutes(*minute) + seconds(*second) + microseconds(micros);
}

long long unix_seconds(DateTime value)
{
    // floor rounds down before the epoch: half a second before it gives -1, not 0.
    return floor<seconds>(value).time_since_epoch().count();
}

} // namespace core
