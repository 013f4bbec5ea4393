#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// One opening-to-closing period of a shop's drawer.
struct CashSession {
    std::int64_t id = 0;
    std::string reference;
    std::optional<std::int64_t> boutique_id;
    std::int64_t opened_by_id = 0;
    std::optional<std::int64_t> closed_by_id;
    std::string status = "open";
    double opening_amount = 0.0;
    std::optional<double> theoretical_amount;
    std::optional<double> counted_amount;
    std::optional<double> variance;
    std::optional<std::string> notes_open;
    std::optional<std::string> notes_close;
    core::DateTime opened_at{};
    std::optional<core::DateTime> closed_at;

    bool is_open() const { return status == "open"; }
};

/// Cash brought into or taken out of the drawer that is not a customer payment.
struct CashMovement {
    std::int64_t id = 0;
    std::int64_t session_id = 0;
    std::optional<std::int64_t> user_id;
    std::string kind;
    double amount = 0.0;
    std::string label;
    std::optional<std::string> note;
    core::DateTime created_at{};

    /// Cash taken out and expenses lower the drawer; every other kind raises it.
    double signed_amount() const { return kind == "cash_out" || kind == "expense" ? -amount : amount; }
};

} // namespace records
