#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A "before" or "after" photo of a repair; the file lives in the repair's upload folder.
struct RepairPhoto {
    std::int64_t id = 0;
    std::int64_t repair_id = 0;
    std::string kind;
    std::string filename;
    std::string mime_type;
    std::int64_t size_bytes = 0;
    std::optional<std::string> sha256;
    std::optional<std::string> note;
    std::optional<std::int64_t> uploaded_by;
    core::DateTime created_at{};
};

} // namespace records
