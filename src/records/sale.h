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
