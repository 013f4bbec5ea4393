#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// One backup file of the database, in the backup folder.
struct BackupRecord {
    std::int64_t id = 0;
    std::string filename;
    std::string kind = "scheduled";
    std::int64_t size_bytes = 0;
    std::optional<std::string> sha256;
    bool encrypted = false;
    std::optional<std::string> notes;
    core::DateTime created_at{};
};

} // namespace records
