#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_settings.h"
#include "records/audit.h"
#include "records/boutique.h"
#include "records/user.h"
#include "services/fne_settings.h"
#include "web/http.h"
#include "web/render.h"

// View models of the administration pages: shops, accounts, general settings and the audit journal.
namespace web {

/// "boutique_form.html": a new shop (no `boutique`) or one shop, with the values to refill the fields.
struct BoutiqueFormPage {
    std::optional<records::Boutique> boutique;
    /// The posted or prefilled values; a field they lack shows the stored value.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;
    fne_settings::FneConfig fne;
    std::string default_country;

    Values to_data() const;
};

/// "users_list.html".
struct UsersListPage {
    std::vector<records::User> users;
    std::vector<records::Boutique> boutiques;  // every shop, to name the users' shops

    Values to_data() const;
};

/// "user_form.html": a new account (no `edit_user`) or one account.
struct UserFormPage {
    std::optional<records::User> edit_user;
    std::vector<records::Boutique> boutiques;  // the active shops
    /// The posted fields, password excluded, to refill a new account's form.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

/// "settings.html": the shops and the ways to the other administration pages.
struct SettingsPage {
    std::vector<records::Boutique> boutiques;
    /// The customer-message settings are the shop administrator's alone.
    bool manages_messaging = false;

    Values to_data() const;
};

/// "settings_general.html", always showing the settings as they are stored now.
struct GeneralSettingsPage {
    core::GeneralSettings settings;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

/// "audit_log.html": one page of the journal.
struct AuditPage {
    std::vector<records::AuditLog> logs;
    std::map<std::int64_t, records::User> users;  // the authors of the entries shown
    std::int64_t total = 0;
    std::int64_t page = 1;
    std::int64_t pages = 1;
    std::string period;
    std::string action_filter;
    std::optional<std::int64_t> user_filter;
    int page_size = 50;
    std::vector<records::User> all_users;  // the choices of the user filter

    Values to_data() const;
};

} // namespace web
