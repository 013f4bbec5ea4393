#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/repair.h"
#include "services/portal_service.h"
#include "web/render.h"

// View models of the repair's public tracking page and of its card on the staff's repair page. The public page gets
// the public part of the repair alone: the record itself never reaches its template.
namespace web {

/// "portal.html": one repair as its client follows it.
struct PortalPage {
    std::string token;
    portal_service::PublicRepair repair;
    bool devis_expired = false;
    /// The tracking assistant's chat link for this repair and its number; empty without an assistant.
    std::string suivi_wa_lien;
    std::string suivi_wa_numero;
    /// "accepted", "refused" or "expired" after a decision on the quote; anything else shows nothing.
    std::string msg;

    Values to_data() const;
};

/// The portal card of "repair_detail.html": the tracking link and its sharing, the quote decision taken at the
/// counter, and the client's signatures with the pad that draws them.
struct RepairPortalPart {
    records::Repair repair;
    /// The full tracking link, as the client receives it.
    std::string url;
    bool devis_expired = false;

    Values to_data() const;
};

} // namespace web
