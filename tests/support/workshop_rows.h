#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Rows of the workshop written straight into the database, for tests of the features that read them before the
// services that own them exist or when a test needs a precise state. Each call opens its own database session
// on the process-wide engine and commits.
namespace support {

std::int64_t add_boutique(const std::string& nom, bool actif = true);

struct RepairRow {
    std::int64_t client_id = 0;
    std::string reference;
    std::optional<std::int64_t> boutique_id;
    std::string status = "reçu";
    std::optional<std::string> device_brand;
    std::optional<std::string> device_model;
};
/// The repair and one history row "Création".
std::int64_t add_repair(const RepairRow& row);

struct InvoiceRow {
    std::int64_t repair_id = 0;
    std::int64_t client_id = 0;
    std::string reference;
    double total_amount = 0.0;
    double paid_amount = 0.0;
    std::string status = "unpaid";
};
/// The invoice and, when something was paid, one cash payment of that amount.
std::int64_t add_invoice(const InvoiceRow& row);

/// Rows of a table matching a condition with one integer parameter, e.g. count_rows("repairs", "client_id", 3).
std::int64_t count_rows(const std::string& table, const std::string& column, std::int64_t value);

} // namespace support
