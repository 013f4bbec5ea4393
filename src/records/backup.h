#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.h"

namespace records {

/// Kinds of backup, as stored.
inline constexpr std::string_view BACKUP_SCHEDULED = "scheduled";
inline constexpr std::string_view BACKUP_MANUAL = "manual";
inline constexpr std::string_view BACKUP_PRE_RESTORE = "pre_restore";
inline constexpr std::string_view BACKUP_PRE_UPGRADE = "pre_upgrade";

/// Each kind and the label users see. Only scheduled backups are ever removed automatically.
inline constexpr std::pair<std::string_view, std::string_view> BACKUP_KINDS[] = {
    {BACKUP_SCHEDULED, "Automatique (planifiée)"},
    {BACKUP_MANUAL, "Manuelle"},
    {BACKUP_PRE_RESTORE, "Avant restauration"},
    {BACKUP_PRE_UPGRADE, "Avant migration"},
};

/// One backup file of the database, in the backup folder.
struct BackupRecord {
    std::int64_t id = 0;
    std::string filename;
    std::string kind = std::string(BACKUP_SCHEDULED);
    std::int64_t size_bytes = 0;
    std::optional<std::string> sha256;  // lower-case hexadecimal SHA-256 of the file
    bool encrypted = false;
    std::optional<std::string> notes;
    core::DateTime created_at{};

    /// The label of the kind; the kind itself when it has none.
    std::string_view kind_label() const;
    /// The size in mebibytes, rounded to 2 decimals.
    double size_mb() const;
};

} // namespace records
