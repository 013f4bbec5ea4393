#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// One SMS or WhatsApp sending attempt, successful or not.
struct NotificationLog {
    std::int64_t id = 0;
    std::optional<std::int64_t> repair_id;
    std::optional<std::int64_t> client_id;
    std::string channel;
    std::optional<std::string> phone;
    std::optional<std::string> message;
    bool success = false;
    std::optional<std::string> error;
    std::optional<std::string> provider_id;
    core::DateTime created_at{};
};

} // namespace records
