#pragma once

#include <optional>
#include <string>

#include "records/repair.h"

namespace repair_service {

/// The device as lists and search hits show it: brand and model joined by a blank, either alone, or nothing when
/// neither is known.
std::optional<std::string> device_text(const records::Repair& repair);

} // namespace repair_service
