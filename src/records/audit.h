#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// One entry of the audit journal.
struct AuditLog {
    std::int64_t id = 0;
    std::optional<std::int64_t> user_id;
    std::string action;
    std::optional<std::string> entity;
    std::optional<std::int64_t> entity_id;
    std::optional<std::string> details;
    std::optional<std::string> ip_address;
    core::DateTime created_at{};
};

} // namespace records
