#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "documents/mono_image.h"

namespace documents {

/// The modules of a QR symbol, without its quiet zone.
struct QrCode {
    int size = 0;  // Modules per side.
    std::vector<std::uint8_t> modules;  // Row by row, 1 for a dark module.

    bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y) * size + x] != 0; }
};

/// The smallest symbol with error correction level M that holds the data (an empty text included); nothing when the
/// data is too long for any version.
std::optional<QrCode> encode_qr(std::string_view data);

/// The symbol drawn black on white, each module a square of that many dots, inside a white quiet zone of that many
/// modules.
MonoImage qr_image(const QrCode& code, int dots_per_module, int quiet_zone_modules);

} // namespace documents
