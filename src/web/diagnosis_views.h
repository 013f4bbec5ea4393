#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/diagnostic.h"
#include "services/diagnostic_service.h"
#include "web/render.h"

namespace web {

/// The diagnosis card of a repair's page ("_repair_diagnosis.html", also answered alone to HTMX): the form with
/// the symptom, the domain and the model, the causes of the diagnosis just made, and the diagnoses already made for
/// the repair, newest first.
struct DiagnosisPanel {
    std::int64_t repair_id = 0;
    std::string symptom;
    std::string domaine;
    std::string device_model;
    /// The domains of the local fault base, proposed while typing.
    std::vector<std::string> domains;
    std::optional<diagnostic_service::DiagnoseResult> result;
    std::vector<records::DiagnosticEvent> past;
    std::optional<std::string> error;

    /// The card's values, which templates read under "diagnosis".
    Values to_data() const;
};

} // namespace web
