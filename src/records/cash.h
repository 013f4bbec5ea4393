#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

/// The payments of one method in a session.
struct MethodTotal {
    std::string method;
    std::int64_t count = 0;
    double total = 0.0;
};

/// What the Z report says of a session, recomputed from its records each time.
struct SessionSummary {
    double opening = 0.0;
    double cash_in = 0.0;
    double cash_out = 0.0;
    double expenses = 0.0;
    double corrections = 0.0;
    double payments_cash = 0.0;
    double payments_other = 0.0;  // information only: not in the drawer
    double payments_total = 0.0;
    /// opening + cash_in − cash_out − expenses + corrections + payments_cash.
    double theoretical = 0.0;
    std::optional<double> counted;   // none while open
    std::optional<double> variance;  // none while open
    /// Each method met among the payments, in the order of its first payment.
    std::vector<MethodTotal> by_method;
    std::int64_t n_movements = 0;  // the opening float included
    std::int64_t n_payments = 0;
};

} // namespace records
