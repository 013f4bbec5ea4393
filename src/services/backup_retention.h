#pragma once

#include <chrono>
#include <span>
#include <vector>

#include "records/backup.h"

// The retention grid of scheduled backups. Three passes walk the backups newest first and each keeps the newest
// backup of every period it covers: of each day up to RETAIN_DAILY days old (31 calendar days with today), of each
// ISO week up to RETAIN_WEEKLY whole weeks old, and of each calendar month on or after today minus
// RETAIN_MONTHLY × 31 days. A backup that any pass keeps stays; every other scheduled backup goes.
namespace backup_service {

/// Of the scheduled backups given newest first (a backup's day is the date of its UTC creation time), those that no pass keeps, newest first.
std::vector<records::BackupRecord> expired_backups(std::span<const records::BackupRecord> newest_first,
    std::chrono::sys_days today);

} // namespace backup_service
