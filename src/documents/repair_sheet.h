#pragma once

#include <optional>
#include <string>
#include <vector>

#include "documents/letterhead.h"
#include "records/client.h"
#include "records/repair.h"

// The A4 intake sheet of a repair ("BON DE PRISE EN CHARGE") that the customer signs when leaving a device: the
// shop's header, the client, the device, the problem and the work, the costs and warranty, the history, the
// WhatsApp follow-up and the two signatures.
namespace documents::repair_sheet {

/// The WhatsApp follow-up assistant's number as shown to clients and its chat link for the repair.
struct WhatsAppFollowUp {
    std::string numero_affiche;
    std::string lien;
};

struct RepairSheetDocument {
    records::Repair repair;
    std::optional<records::Client> client;
    std::optional<std::string> technician_name;
    std::vector<records::RepairHistory> history;
    /// The follow-up box is printed only when a chat link is given.
    std::optional<WhatsAppFollowUp> whatsapp;
    /// The repair's shop, its logo files and the time of generation.
    letterhead::Letterhead letterhead;
};

/// The PDF of the intake sheet, titled "Fiche {reference}".
std::string build_repair_pdf(const RepairSheetDocument& document);

} // namespace documents::repair_sheet
