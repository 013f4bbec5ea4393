/*
 * Builds today's date in the server's local time zone from the C library's broken-down time, as a
 * plain day.
 */
#include "core/calendar.h"

#include <ctime>

namespace core {

using namespace std::chrono;

sys_days local_today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return sys_days(year(local.tm_year + 1900) / month(static_cast<unsigned>(local.tm_mon + 1)) /
        day(static_cast<unsigned>(local.tm_mday)));
}

} // namespace core
