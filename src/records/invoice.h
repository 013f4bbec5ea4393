#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// The invoice of one repair, collecting its payments.
struct Invoice {
    std::int64_t id = 0;
    std::string reference;
    std::int64_t repair_id = 0;
    std::int64_t client_id = 0;
    double total_amount = 0.0;
    double paid_amount = 0.0;
    std::string status = "unpaid";
    std::optional<std::string> notes;
    core::DateTime created_at{};
    core::DateTime updated_at{};

    double remaining() const { return std::max(0.0, total_amount - paid_amount); }

    /// The status the amounts give: "unpaid" while nothing was received, "partial" while strictly below the total
    /// (no tolerance), else "paid". The operations never apply it to a cancelled invoice.
    void recompute_status()
    {
        status = paid_amount <= 0 ? "unpaid" : paid_amount < total_amount ? "partial" : "paid";
    }
};

/// A sum received for an invoice or for a counter sale, never both.
struct Payment {
    std::int64_t id = 0;
    std::optional<std::int64_t> invoice_id;
    std::optional<std::int64_t> sale_id;
    double amount = 0.0;
    std::string method = "cash";
    std::optional<std::string> reference;
    std::optional<std::string> note;
    std::optional<std::int64_t> user_id;
    std::optional<std::int64_t> cash_session_id;
    core::DateTime created_at{};
};

} // namespace records
