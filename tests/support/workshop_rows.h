#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/boutique.h"
#include "records/client.h"
#include "records/user.h"

namespace boutique_service {
struct BoutiqueCreate;
}
namespace client_service {
struct ClientCreate;
}

// Rows of the workshop for a test's starting state. Each call opens its own database session on the process-wide
// engine and commits. Shops, accounts and clients go through their services and throw when refused; the rows of
// the features whose services do not exist yet are written straight into the database.
namespace support {

/// A shop with that name and nothing else filled in.
records::Boutique add_boutique(const std::string& nom);
records::Boutique add_boutique(const boutique_service::BoutiqueCreate& input);

/// An account of that role ("admin", "technicien" ...), attached to the shop when one is given.
records::User create_user(const std::string& username, const std::string& role,
    const std::string& password = "motdepasse1", std::optional<std::int64_t> boutique_id = std::nullopt);

/// A client of that shop, or of every shop when none is given.
records::Client create_client(const std::string& nom, const std::string& phone,
    std::optional<std::int64_t> boutique_id = std::nullopt, std::optional<std::string> prenom = std::nullopt);
records::Client create_client(const client_service::ClientCreate& input);

struct RepairRow {
    std::int64_t client_id = 0;
    std::string reference;
    std::optional<std::int64_t> boutique_id;
    std::string status = "reçu";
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

struct ComponentRow {
    std::string reference;
    std::string name;
    std::int64_t quantity = 0;
    double unit_price = 0.0;
    bool actif = true;
};
/// A stock item, without any stock movement.
std::int64_t add_component(const ComponentRow& row);

/// Rows of a table matching a condition with one integer parameter, e.g. count_rows("repairs", "client_id", 3).
std::int64_t count_rows(const std::string& table, const std::string& column, std::int64_t value);

} // namespace support
