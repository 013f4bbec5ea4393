#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/forward.h"
#include "records/repair.h"

// Repairs: reading them for the pages that show them. The workflow (creation, transitions, components, deletion)
// joins this file as the repair pages arrive.
namespace repair_service {

inline constexpr int DEFAULT_LIST_LIMIT = 200;

/// Each criterion applies only when given.
struct RepairFilter {
    /// That shop's repairs only: unlike clients, repairs of no shop are not included.
    std::optional<std::int64_t> boutique_id;
    std::optional<std::string> status;
    std::optional<std::int64_t> client_id;
    std::optional<std::int64_t> technician_id;
    /// One pattern (trimmed), found in the reference, brand, model or serial number, case aside.
    std::string search;
    int limit = DEFAULT_LIST_LIMIT;
    int offset = 0;
};

/// Repairs matching the filter, newest first.
std::vector<records::Repair> list_repairs(db::Session& session, const RepairFilter& filter = {});
/// The repair with that id.
std::optional<records::Repair> find_repair(db::Session& session, std::int64_t repair_id);

/// The folder of a repair's photos: "{data directory}/uploads/repairs/{repair_id}".
std::filesystem::path photo_folder(std::int64_t repair_id);
/// Removes a deleted repair's photo folder, best effort: a failure is logged as a warning, never raised.
void remove_photo_folder(std::int64_t repair_id);

} // namespace repair_service
