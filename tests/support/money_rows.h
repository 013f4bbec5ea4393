#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/cash.h"
#include "records/invoice.h"

// The money side of a test's starting state, through the real services: repairs ready to invoice, invoices, open
// cash sessions. Each call opens its own database session on the process-wide engine, commits, and throws when the
// service refuses.
namespace support {

struct InvoiceableRepair {
    std::int64_t client_id = 0;
    std::optional<std::int64_t> boutique_id;
    double estimated_cost = 0.0;
    double deposit_amount = 0.0;
    std::string status = "prêt";
};

/// A repair created in that status ("prêt" by default) with that estimate and deposit.
std::int64_t add_invoiceable_repair(const InvoiceableRepair& row);

/// The invoice raised from a new ready repair whose estimate is the total.
records::Invoice raise_invoice(const InvoiceableRepair& row);

/// A session opened by that user for that shop.
records::CashSession open_cash_session(std::int64_t user_id, std::optional<std::int64_t> boutique_id,
    double opening_amount = 0.0);

} // namespace support
