#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/boutique.h"
#include "records/client.h"
#include "records/repair.h"
#include "records/user.h"
#include "services/client_service.h"
#include "web/http.h"
#include "web/render.h"

// View models of the client pages. Personal data reaches a template only for the roles that may see it: for the
// others the values simply do not hold it, whatever the template does.
namespace web {

/// "clients_list.html" and its live-search fragment "_clients_list.html".
struct ClientListPage {
    std::vector<records::Client> clients;
    std::map<std::int64_t, client_service::ClientStats> stats;
    std::optional<std::string> search;
    bool can_see_pii = false;
    std::optional<std::string> error;

    Values to_data() const;
};

/// "client_form.html": an empty form for a new client, or one client's record with its repairs.
struct ClientFormPage {
    std::optional<records::Client> client;
    bool can_see_pii = false;
    std::vector<records::Boutique> boutiques;
    records::User current_user;
    std::vector<records::Repair> repairs;
    /// The values as submitted, to refill the fields after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

/// A client as templates show it: every field for the roles that may see personal data; otherwise the id, town,
/// state, shop and date only (the template writes the name as "Client #{id}").
Values client_value(const records::Client& client, bool can_see_pii);

} // namespace web
