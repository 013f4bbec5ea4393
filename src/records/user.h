#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"

namespace records {

/// A staff account.
struct User {
    std::int64_t id = 0;
    std::string username;
    std::optional<std::string> email;
    std::string hashed_password;
    std::string role = "technicien";
    std::optional<std::string> nom;
    std::optional<std::string> prenom;
    std::optional<std::string> phone;
    bool actif = true;
    std::string lang = "fr";
    std::optional<std::int64_t> boutique_id;
    core::DateTime created_at{};
    int failed_login_count = 0;
    std::optional<core::DateTime> locked_until;

    /// First name and family name when both are set; else the family name; else the user name.
    std::string display_name() const;
};

} // namespace records
