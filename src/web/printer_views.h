#pragma once

#include <optional>
#include <string>

#include "documents/printer_config.h"
#include "records/boutique.h"
#include "web/http.h"
#include "web/render.h"

namespace web {

/// "printer_settings.html": the printer of the user's shop, with the previews of its test ticket and stickers.
struct PrinterSettingsPage {
    std::optional<records::Boutique> boutique;
    documents::PrinterConfig config;
    /// A refused form's fields, shown again as typed.
    std::optional<NameValues> form;
    std::optional<std::string> error;
    std::optional<std::string> success;

    Values to_data() const;
};

} // namespace web
