#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/boutique.h"
#include "records/component.h"
#include "records/user.h"
#include "services/repair_service.h"
#include "web/diagnosis_views.h"
#include "web/messaging_views.h"
#include "web/portal_views.h"
#include "web/render.h"
#include "web/values.h"

// View models of the repair pages. As on the client pages, a client's name and telephone reach a template only for
// the roles that may see personal data; the others get "Client #{id}".
namespace web {

/// "repairs_list.html" and its live-search fragment "_repairs_list.html".
struct RepairListPage {
    std::vector<records::Repair> repairs;
    repair_service::RepairPeople people;
    std::string search;
    std::string status_filter;  // as received
    bool can_see_pii = false;

    Values to_data() const;
};

/// The rows of a repair table (reference, client, device, status, priority, technician, date), the client masked
/// for the roles that may not see personal data.
Values repair_rows(const std::vector<records::Repair>& repairs, const repair_service::RepairPeople& people,
    bool can_see_pii);

/// The client a new repair is taken in for.
struct PickedClient {
    std::int64_t id = 0;
    std::string name;
    std::string phone;
};

/// "repair_new.html": the intake form.
struct RepairNewPage {
    std::optional<PickedClient> picked_client;
    std::vector<records::User> technicians;
    std::vector<records::Boutique> boutiques;
    /// The shop the form proposes; a user attached to a shop takes in devices for that shop only.
    std::optional<std::int64_t> boutique_id;
    bool can_choose_boutique = false;
    std::int64_t garantie_defaut = repair_service::DEFAULT_WARRANTY_DAYS;
    /// The values as submitted, to refill the fields after a refusal.
    std::optional<NameValues> form;
    std::optional<std::string> error;

    Values to_data() const;
};

/// "repair_detail.html": one repair with its workflow, components, photos and history.
struct RepairDetailPage {
    repair_service::RepairDetails details;
    std::vector<records::User> technicians;
    /// Display names of the staff, for the history's authors.
    StaffNames staff_names;
    /// Only on the page itself: a re-render after an action carries its message instead.
    std::optional<std::vector<records::Component>> available_components;
    bool can_see_pii = false;
    DiagnosisPanel diagnosis;
    /// The form that messages the client, and the messages sent.
    std::optional<RepairMessagesPart> messages;
    /// The tracking link, the quote decision and the signatures.
    std::optional<RepairPortalPart> portal;
    std::optional<std::string> error;
    std::optional<std::string> success;
    std::optional<std::string> photo_error;

    Values to_data() const;
};

} // namespace web
