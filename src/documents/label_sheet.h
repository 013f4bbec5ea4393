#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/outcome.h"

namespace records {
struct Component;
}

// A4 sheets of QR labels for stock items: 4 columns by 8 rows of labels, each with the QR code of the item's
// reference and, under it, the reference, the name and the price, every line inside its own label.
namespace documents::label_sheet {

inline constexpr int COLS = 4;
inline constexpr int ROWS = 8;
inline constexpr int PER_PAGE = COLS * ROWS;
inline constexpr double PAGE_WIDTH_MM = 210.0;
inline constexpr double PAGE_HEIGHT_MM = 297.0;
inline constexpr double MARGIN_MM = 8.0;
inline constexpr double CELL_WIDTH_MM = (PAGE_WIDTH_MM - 2 * MARGIN_MM) / COLS;    // 48.5
inline constexpr double CELL_HEIGHT_MM = (PAGE_HEIGHT_MM - 2 * MARGIN_MM) / ROWS;  // 35.125
inline constexpr double QR_SIDE_MM = 0.55 * (CELL_WIDTH_MM < CELL_HEIGHT_MM ? CELL_WIDTH_MM : CELL_HEIGHT_MM);
/// The QR code's top edge below the cell's top edge.
inline constexpr double QR_TOP_MM = 4.0;
/// The baselines of the reference, the name and the price below the QR code's bottom edge: the price's lowest
/// descender stays about 1.7 mm inside the cell.
inline constexpr double REFERENCE_BASELINE_MM = 3.0;
inline constexpr double NAME_BASELINE_MM = 6.0;
inline constexpr double PRICE_BASELINE_MM = 9.5;

/// The most labels one sheet may hold: beyond, building it would tie up the server.
inline constexpr std::int64_t MAX_LABELS = 5000;

/// Accepts a sheet of item_count items × copies labels (copies below 1 count as 1); refuses more than MAX_LABELS
/// with "Trop d'étiquettes demandées : 5 000 au plus par planche (composants × copies).".
core::Outcome<> check_label_count(std::size_t item_count, std::int64_t copies);

/// The PDF of the labels: each item `copies` times in a row (below 1 counts as 1), items in the given order, 32
/// labels a page left to right and top to bottom. No item gives one page with "Aucun composant a etiqueter" centred.
/// Throws std::length_error beyond MAX_LABELS: callers check with check_label_count first.
std::string build_label_sheet(std::span<const records::Component> items, std::int64_t copies = 1,
    std::string_view currency = "FCFA");

} // namespace documents::label_sheet
