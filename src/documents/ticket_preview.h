#pragma once

#include <string>

#include "documents/printer_config.h"
#include "documents/ticket_reader.h"

// What a ticket will look like on paper, for people who have no printer at hand.
namespace documents {

/// The ticket as a monospace text block of `cols` characters a line: each line aligned as printed, double-width
/// characters followed by a space, a line too long for the paper continued on the next as the printer does, images
/// as "[image W×H]", feeds as empty lines and a cut as a line of scissors and dashes.
std::string preview_text(const ReadTicket& ticket, int cols);

/// The ticket as a PNG image of the printable width in dots (`pixels_width`), in a monospace font scaled to the
/// configuration's column count, with its images dot for dot and a dashed line at each cut.
std::string preview_png(const ReadTicket& ticket, const PrinterConfig& config);

} // namespace documents
