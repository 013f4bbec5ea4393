#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/boutique.h"
#include "records/user.h"

// A shop's thermal printer set up from its settings page: the transport, the paper, the texts of its tickets, its
// local print agent, and the warranty of its stickers and new repairs. Stored on the shop itself.
namespace printer_settings {

inline constexpr std::string_view NO_SHOP = "Aucune boutique configurée. Créez-en une d'abord dans Paramètres.";
/// The port of the shop's local print agent, which the pages call from the browser.
inline constexpr int BRIDGE_PORT = 7799;

/// The settings as the page posts them; an empty field already reads as its default.
struct PrinterForm {
    std::string kind = "file";
    std::string target;
    int width = 80;
    int codepage = 19;
    int cols = 0;
    std::string header;
    std::string footer;
    std::string bridge_url;
    std::string bridge_token;
    bool logo = false;
    /// Absent: the stored value stays; blank: it is cleared.
    std::optional<std::string> etiquette_garantie;
    std::optional<std::string> garantie_jours;
};

/// The shop whose printer the user sets up and prints with: the user's own shop, else the first active shop by id;
/// nothing when there is none.
std::optional<records::Boutique> shop_of_user(db::Session& session, const records::User& user);

/// Validates and stores the settings on the shop, with a "printer.configured" journal entry, committed. Refuses, in
/// this order, an unknown kind ("Type d'imprimante invalide"), a width other than 58 or 80, a network printer
/// without address, an agent address that is not https (plain http only on this computer), a column count outside
/// 24..96 (0 is the standard of the width) and a warranty that is not 0..3650 days, each with its French message;
/// an unknown shop with "Boutique introuvable".
core::Outcome<records::Boutique> save(db::Session& session, std::int64_t boutique_id, const PrinterForm& form,
    std::optional<std::int64_t> author_id, std::optional<std::string> ip_address);

} // namespace printer_settings
