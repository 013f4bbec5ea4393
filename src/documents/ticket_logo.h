#pragma once

#include <filesystem>
#include <optional>

#include "documents/mono_image.h"

namespace records {
struct Boutique;
}

namespace documents {

class TicketBuilder;
struct PrinterConfig;

/// The share of the printable width a ticket logo may take, its greatest height in dots, and the grey level (0 black
/// … 255 white) below which a pixel prints black.
inline constexpr double LOGO_PART_LARGEUR = 0.8;
inline constexpr int LOGO_HAUTEUR_MAX = 200;
inline constexpr int LOGO_SEUIL = 150;

/// The logo file as a ticket prints it on a printer `width` dots wide: upright, over white, a thin printed frame
/// removed, cropped to its ink, scaled and thresholded to black and white. Nothing for a missing, unreadable or blank
/// file (a warning names the file and the cause). Prepared logos are kept by path, modification time and width.
std::optional<MonoImage> prepare_ticket_logo(const std::filesystem::path& file, int width);

/// Prints the shop's logo centred, followed by a line feed, when the shop prints its logo and has one that can be
/// prepared; true when it did. The one place where tickets print a logo.
bool print_logo(TicketBuilder& builder, const records::Boutique* shop, const PrinterConfig& config);

} // namespace documents
