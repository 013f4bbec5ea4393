#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "records/backup.h"
#include "services/backup_settings.h"
#include "services/backup_tasks.h"
#include "web/render.h"

// View models of the backup page and of its progress fragment.
namespace web {

/// "backups_list.html".
struct BackupsPage {
    std::vector<records::BackupRecord> backups;  // newest first
    std::int64_t total_size_bytes = 0;
    std::filesystem::path backup_dir;
    std::optional<std::uintmax_t> free_bytes;  // of the backup folder's disk; nothing when unknown
    std::optional<core::DateTime> last_backup_at;
    bool overdue = false;
    core::DateTime now{};
    std::optional<backup_settings::CopyFolder> copy_folder;
    bool copy_folder_missing = false;
    int unrecorded_files = 0;
    backup_tasks::Snapshot task;
    std::optional<std::string> success;
    std::optional<std::string> error;
    std::vector<std::string> warnings;

    Values to_data() const;
};

/// "_backups_progress.html": the operation in progress.
Values progress_value(const backup_tasks::Snapshot& task, core::DateTime now);

/// The warning that no backup was made in the last 48 hours ("_backup_warning.html"): the date of the last one (or
/// false when there is none), and a link to the backup page when shown elsewhere.
enum class BackupLink { Shown, Hidden };
Values backup_warning_value(const std::optional<core::DateTime>& last_backup_at, BackupLink link);

} // namespace web
