#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "support/workshop_rows.h"

// The workshop rows of workshop_rows.h with the columns that dated figures need (who worked on a repair, when it
// came in and was finished, when an invoice was raised and paid): the row is added as there, then those columns are
// set. Each call opens its own database session and commits.
namespace support {

struct RepairExtras {
    std::optional<std::int64_t> technician_id;
    std::optional<core::DateTime> created_at;
    std::optional<core::DateTime> completed_at;
    std::optional<std::string> device_brand;
};
std::int64_t add_repair(const RepairRow& row, const RepairExtras& extras);

struct InvoiceDates {
    std::optional<core::DateTime> created_at;
    std::optional<core::DateTime> paid_at;  // the time of its payment, when something was paid
};
std::int64_t add_invoice(const InvoiceRow& row, const InvoiceDates& dates);

} // namespace support
