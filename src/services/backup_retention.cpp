#include "services/backup_retention.h"

#include <functional>
#include <set>
#include <utility>

#include "services/backup_service.h"

namespace backup_service {

using namespace std::chrono;
using records::BackupRecord;

namespace {

constexpr int DAYS_PER_MONTH_OF_THE_GRID = 31;

/// The ISO year and week of a day: weeks start on Monday, and a week belongs to the year of its Thursday.
std::pair<int, unsigned> iso_week(sys_days day)
{
    const weekday wd(day);
    const sys_days thursday = day - (wd - Monday) + days(3);
    const year iso_year = year_month_day(thursday).year();
    const sys_days first_thursday = sys_days(iso_year / January / 1) +
        ((Thursday - weekday(sys_days(iso_year / January / 1))));
    return {static_cast<int>(iso_year), static_cast<unsigned>((thursday - first_thursday).count() / 7 + 1)};
}

/// One pass: walking newest first, keeps each backup that `covered` accepts and whose period (`period_of`) has no
/// newer backup kept by this pass yet.
template <class Period>
void keep_newest_per_period(std::span<const BackupRecord> newest_first, std::set<std::int64_t>& kept,
    const std::function<bool(sys_days)>& covered, const std::function<Period(sys_days)>& period_of)
{
    std::set<Period> seen;
    for (const BackupRecord& record : newest_first) {
        const sys_days day = floor<days>(record.created_at);
        if (covered(day) && seen.insert(period_of(day)).second)
            kept.insert(record.id);
    }
}

} // namespace

std::vector<BackupRecord> expired_backups(std::span<const BackupRecord> newest_first, sys_days today)
{
    std::set<std::int64_t> kept;
    const auto age = [today](sys_days day) { return (today - day).count(); };
    keep_newest_per_period<long>(newest_first, kept, [&](sys_days day) { return age(day) <= RETAIN_DAILY; },
        [](sys_days day) { return static_cast<long>(day.time_since_epoch().count()); });
    keep_newest_per_period<std::pair<int, unsigned>>(newest_first, kept,
        [&](sys_days day) { return age(day) / 7 <= RETAIN_WEEKLY; }, iso_week);
    const sys_days oldest_month_day = today - days(RETAIN_MONTHLY * DAYS_PER_MONTH_OF_THE_GRID);
    keep_newest_per_period<std::pair<int, unsigned>>(newest_first, kept,
        [&](sys_days day) { return day >= oldest_month_day; },
        [](sys_days day) {
            const year_month_day date(day);
            return std::pair<int, unsigned>(static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
        });
    std::vector<BackupRecord> expired;
    for (const BackupRecord& record : newest_first)
        if (!kept.contains(record.id))
            expired.push_back(record);
    return expired;
}

} // namespace backup_service
