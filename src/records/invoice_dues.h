#pragma once

#include <string_view>

// The running totals of what remains due on invoices, per shop and technician of their repair (0 for none): table
// "invoice_dues(boutique_id, technician_id, invoices, due)", kept by triggers (records/invoice_dues.cpp).
namespace records {

/// What remains due over the selected rows of "invoice_dues": rounded to a millionth, as sums and differences of
/// amounts in binary leave crumbs far below a currency's cents.
inline constexpr std::string_view INVOICE_DUES_SUM = "round(total(due), 6)";

} // namespace records
