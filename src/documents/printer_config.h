#pragma once

#include <optional>
#include <string>

#include "documents/text_encoding.h"

namespace records {
struct Boutique;
}

namespace documents {

/// A shop's thermal printer settings.
struct PrinterConfig {
    /// The transport: "file", "network", "windows" or "bridge".
    std::string kind = "file";
    /// "network": a host, optionally ":port"; "windows": a print queue's name. Ignored by the other kinds.
    std::optional<std::string> target;
    /// Paper width in millimetres, 58 or 80.
    int width = 80;
    /// The ESC t table.
    int codepage = 19;
    std::optional<std::string> header;
    std::optional<std::string> footer;
    /// The shop's local print agent and its token, used by the browser.
    std::optional<std::string> bridge_url;
    std::optional<std::string> bridge_token;
    /// Characters per line when the printer departs from the usual count for its width.
    std::optional<int> cols_override;

    /// Characters per line in normal size: the override when above 0, else 32 on 58 mm paper or less, else 48.
    int cols() const;
    /// Printable dots per line at 203 dpi: 384 on 58 mm paper or less, else 576.
    int pixels_width() const;
    TextEncoding encoding() const { return encoding_for_codepage(codepage); }
};

/// The printer settings of the shop; every default without a shop. An empty or zero width reads 80, an empty or
/// zero code page 19 (table 0 is never selected from a shop), empty texts read as none.
PrinterConfig config_from_boutique(const records::Boutique* shop);

} // namespace documents
