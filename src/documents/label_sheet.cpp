/*
 * Lays component labels onto A4 pages through one SheetWriter, which owns the PDF canvas and draws
 * each label into the grid slot it is given. build_label_sheet first enforces the label limit. It
 * then walks the items in order, encoding each reference's QR once and drawing it copies times,
 * and starts a new page whenever the running label count reaches a multiple of PER_PAGE. Text
 * lines are centred under the QR at fixed baselines and shrunk to fit the cell's width. An empty
 * item list gives a single page with a centred message instead.
 */
#include "documents/label_sheet.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/formatting.h"
#include "documents/cairo_handles.h"
#include "documents/pdf_canvas.h"
#include "documents/qr_code.h"
#include "documents/text_format.h"
#include "records/component.h"

namespace documents::label_sheet {

namespace {

constexpr int QR_QUIET_ZONE = 2;
constexpr std::size_t REFERENCE_LENGTH_MAX = 22;
constexpr std::size_t NAME_LENGTH_MAX = 28;
/// Text keeps this far from the cell's sides; a line still too wide is set smaller rather than run into the next
/// label.
constexpr double TEXT_SIDE_PADDING_MM = 1.5;
constexpr const char* FONT_FAMILY = "Helvetica";
constexpr const char* EMPTY_SHEET_MESSAGE = "Aucun composant a etiqueter";

struct Font {
    PangoWeight weight;
    double size;  // points
};

constexpr Font REFERENCE_FONT{PANGO_WEIGHT_BOLD, 6.5};
constexpr Font NAME_FONT{PANGO_WEIGHT_NORMAL, 6.0};
constexpr Font PRICE_FONT{PANGO_WEIGHT_BOLD, 7.5};
constexpr Font MESSAGE_FONT{PANGO_WEIGHT_NORMAL, 12.0};

// Zero or negative copies count as one label per item.
std::int64_t effective_copies(std::int64_t copies)
{
    return std::max<std::int64_t>(copies, 1);
}

/// The pages of a sheet being drawn.
class SheetWriter {
public:
    SheetWriter() : m_canvas("Étiquettes QR") {}

    void label(int slot, const std::optional<QrCode>& qr, const records::Component& item, std::string_view currency)
    {
        // Slots run left to right, then top to bottom. Slot 5 is column 1, row 1, so its cell
        // starts 8 + 48.5 = 56.5 mm from the left and 8 + 35.125 = 43.125 mm from the top.
        const double cell_left = MARGIN_MM + (slot % COLS) * CELL_WIDTH_MM;
        const double cell_top = MARGIN_MM + (slot / COLS) * CELL_HEIGHT_MM;
        const double middle = points(cell_left + CELL_WIDTH_MM / 2);
        const double qr_bottom = cell_top + QR_TOP_MM + QR_SIDE_MM;
        const double widest = points(CELL_WIDTH_MM - 2 * TEXT_SIDE_PADDING_MM);
        // A reference whose QR could not be encoded still gets its three text lines, just no code.
        if (qr)
            draw_qr(m_canvas.cairo(), *qr, points(cell_left + (CELL_WIDTH_MM - QR_SIDE_MM) / 2),
                points(cell_top + QR_TOP_MM), points(QR_SIDE_MM), QR_QUIET_ZONE);
        draw_centred(shorten(item.reference, REFERENCE_LENGTH_MAX), REFERENCE_FONT, middle,
            points(qr_bottom + REFERENCE_BASELINE_MM), widest);
        draw_centred(shorten(item.name, NAME_LENGTH_MAX), NAME_FONT, middle, points(qr_bottom + NAME_BASELINE_MM), widest);
        draw_centred(core::format_amount(item.unit_price) + " " + std::string(currency), PRICE_FONT, middle,
            points(qr_bottom + PRICE_BASELINE_MM), widest);
    }

    void empty_sheet_message()
    {
        draw_centred(EMPTY_SHEET_MESSAGE, MESSAGE_FONT, points(PAGE_WIDTH_MM / 2), points(PAGE_HEIGHT_MM / 2),
            points(PAGE_WIDTH_MM));
    }

    void next_page() { m_canvas.next_page(); }

    std::string finish() { return m_canvas.finish("PDF des étiquettes impossible : "); }

private:
    void draw_centred(const std::string& text, Font font, double centre_x, double baseline_y, double widest)
    {
        set_font(font.weight, font.size);
        pango_layout_set_text(m_canvas.layout(), text.c_str(), static_cast<int>(text.size()));
        double width = logical_width();
        // A line that is too wide is rescaled by widest / width and measured again. At 6.5 pt, a
        // 150 pt line against a 129 pt limit is reset to about 5.6 pt.
        if (width > widest) {
            set_font(font.weight, font.size * widest / width);
            width = logical_width();
        }
        // Pango gives the baseline as a distance from the layout's top in Pango units; subtracting
        // it puts the baseline, not the top edge, at baseline_y.
        const double baseline = static_cast<double>(pango_layout_get_baseline(m_canvas.layout())) / PANGO_SCALE;
        cairo_move_to(m_canvas.cairo(), centre_x - width / 2, baseline_y - baseline);
        pango_cairo_show_layout(m_canvas.cairo(), m_canvas.layout());
    }

    void set_font(PangoWeight weight, double size)
    {
        // A new description is made on each call and released by its handle when set_font returns.
        const FontDescriptionHandle description(pango_font_description_new());
        pango_font_description_set_family(description.get(), FONT_FAMILY);
        pango_font_description_set_weight(description.get(), weight);
        pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
        pango_layout_set_font_description(m_canvas.layout(), description.get());
    }

    double logical_width() const
    {
        PangoRectangle logical{};
        pango_layout_get_extents(m_canvas.layout(), nullptr, &logical);
        // The logical extent, converted from Pango units to points.
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }

    PdfCanvas m_canvas;
};

} // namespace

core::Outcome<> check_label_count(std::size_t item_count, std::int64_t copies)
{
    const auto per_item = static_cast<std::size_t>(effective_copies(copies));
    const auto most = static_cast<std::size_t>(MAX_LABELS);
    // Dividing instead of multiplying avoids overflow. With 3 copies, at most 5000 / 3 = 1666
    // items pass (4 998 labels); 1667 would make 5 001 and is refused. No items always passes.
    if (item_count > 0 && (per_item > most || item_count > most / per_item))
        return core::refuse("Trop d'étiquettes demandées : 5 000 au plus par planche (composants × copies).");
    return core::accept();
}

std::string build_label_sheet(std::span<const records::Component> items, std::int64_t copies, std::string_view currency)
{
    // The check is repeated here so that a caller who skipped check_label_count gets an exception
    // instead of an oversized sheet.
    if (!check_label_count(items.size(), copies).ok)
        throw std::length_error("planche de plus de 5 000 étiquettes");
    const auto per_item = static_cast<std::size_t>(effective_copies(copies));
    SheetWriter sheet;
    if (items.empty()) {
        sheet.empty_sheet_message();
        return sheet.finish();
    }
    std::size_t label = 0;
    for (const records::Component& item : items) {
        const std::optional<QrCode> qr = encode_qr(item.reference);  // Once for all the item's copies.
        for (std::size_t copy = 0; copy < per_item; ++copy, ++label) {
            // label counts across all items, so page breaks can fall in the middle of an item: 3
            // items × 12 copies put labels 32 to 35 in slots 0 to 3 of page 2.
            if (label > 0 && label % PER_PAGE == 0)
                sheet.next_page();
            sheet.label(static_cast<int>(label % PER_PAGE), qr, item, currency);
        }
    }
    return sheet.finish();
}

} // namespace documents::label_sheet
