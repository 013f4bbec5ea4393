#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A counter sale, rung up in the open cash session of its shop.
struct Sale {
    std::int64_t id = 0;
    std::string reference;
    std::optional<std::int64_t> boutique_id;
    std::optional<std::int64_t> client_id;
    std::optional<std::int64_t> user_id;
    std::optional<std::int64_t> cash_session_id;
    double subtotal = 0.0;
    double discount = 0.0;
    double total_amount = 0.0;
    double paid_amount = 0.0;
    std::string status = "open";
    std::optional<std::string> notes;
    core::DateTime created_at{};
    core::DateTime updated_at{};

    double remaining() const { return std::max(0.0, total_amount - paid_amount); }
    bool is_paid() const { return status == "paid"; }
    /// Still waiting for money: nothing or part of the total received.
    bool is_open() const { return status == "open" || status == "partial"; }

    /// The total the subtotal and the discount give, never below 0.
    void recompute_total(double lines_total)
    {
        subtotal = lines_total;
        total_amount = std::max(0.0, subtotal - discount);
    }

    /// The status the amounts give; "cancelled" is final. A shortfall of half a hundredth or less counts as paid,
    /// which absorbs the rounding of amounts typed with decimals.
    void recompute_status()
    {
        if (status == "cancelled")
            return;
        status = paid_amount <= 0 ? "open" : paid_amount + 0.005 < total_amount ? "partial" : "paid";
    }
};

/// A line of a counter sale: a stock item, or a free line typed at the counter.
struct SaleLine {
    std::int64_t id = 0;
    std::int64_t sale_id = 0;
    std::optional<std::int64_t> component_id;
    std::string label;
    double unit_price = 0.0;
    std::int64_t quantity = 1;
    double line_total = 0.0;
};

} // namespace records
