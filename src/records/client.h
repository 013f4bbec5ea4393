#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A shop's customer.
struct Client {
    std::int64_t id = 0;
    std::string nom;
    std::optional<std::string> prenom;
    std::string phone;
    std::optional<std::string> email;
    std::optional<std::string> ville;
    std::optional<std::string> adresse;
    std::optional<std::string> ncc;
    std::optional<std::string> notes;
    bool actif = true;
    std::optional<std::int64_t> boutique_id;
    core::DateTime created_at{};

    /// "{prenom} {nom}" with the outer blanks trimmed when the first name is not empty; else the name alone.
    std::string display_name() const;
};

} // namespace records
