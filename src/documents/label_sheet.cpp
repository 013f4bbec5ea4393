#include "documents/label_sheet.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include <cairo-pdf.h>

#include "core/formatting.h"
#include "documents/cairo_handles.h"
#include "documents/qr_code.h"
#include "documents/text_format.h"
#include "records/component.h"

namespace documents::label_sheet {

namespace {

constexpr double POINTS_PER_MM = 72.0 / 25.4;
constexpr int QR_QUIET_ZONE = 2;
constexpr std::size_t REFERENCE_LENGTH_MAX = 22;
constexpr std::size_t NAME_LENGTH_MAX = 28;
/// Text keeps this far from the cell's sides; a line still too wide is set smaller rather than run into the next
/// label.
constexpr double TEXT_SIDE_PADDING_MM = 1.5;
constexpr const char* FONT_FAMILY = "Helvetica";
constexpr const char* EMPTY_SHEET_MESSAGE = "Aucun composant a etiqueter";

constexpr double points(double millimetres)
{
    return millimetres * POINTS_PER_MM;
}

struct Font {
    PangoWeight weight;
    double size;  // points
};

constexpr Font REFERENCE_FONT{PANGO_WEIGHT_BOLD, 6.5};
constexpr Font NAME_FONT{PANGO_WEIGHT_NORMAL, 6.0};
constexpr Font PRICE_FONT{PANGO_WEIGHT_BOLD, 7.5};
constexpr Font MESSAGE_FONT{PANGO_WEIGHT_NORMAL, 12.0};

std::int64_t effective_copies(std::int64_t copies)
{
    return std::max<std::int64_t>(copies, 1);
}

/// The pages of a sheet being drawn; the PDF is written into memory as cairo produces it.
class SheetWriter {
public:
    SheetWriter()
        : m_surface(cairo_pdf_surface_create_for_stream(
              append_to_string, &m_pdf, points(PAGE_WIDTH_MM), points(PAGE_HEIGHT_MM))),
          m_cairo(cairo_create(m_surface.get())),
          m_context(make_text_context(m_cairo.get(), CAIRO_ANTIALIAS_DEFAULT, CAIRO_HINT_METRICS_OFF)),
          m_layout(pango_layout_new(m_context.get()))
    {
        cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_TITLE, "Étiquettes QR");
        cairo_pdf_surface_set_metadata(m_surface.get(), CAIRO_PDF_METADATA_CREATOR, "ORVA Rivovod");
        cairo_set_source_rgb(m_cairo.get(), 0, 0, 0);
    }

    void label(int slot, const std::optional<QrCode>& qr, const records::Component& item, std::string_view currency)
    {
        const double cell_left = MARGIN_MM + (slot % COLS) * CELL_WIDTH_MM;
        const double cell_top = MARGIN_MM + (slot / COLS) * CELL_HEIGHT_MM;
        const double middle = points(cell_left + CELL_WIDTH_MM / 2);
        const double qr_bottom = cell_top + QR_TOP_MM + QR_SIDE_MM;
        const double widest = points(CELL_WIDTH_MM - 2 * TEXT_SIDE_PADDING_MM);
        if (qr)
            draw_qr(*qr, cell_left + (CELL_WIDTH_MM - QR_SIDE_MM) / 2, cell_top + QR_TOP_MM);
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

    void next_page() { cairo_show_page(m_cairo.get()); }

    std::string finish()
    {
        cairo_surface_finish(m_surface.get());
        const cairo_status_t status = cairo_surface_status(m_surface.get());
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("PDF des étiquettes impossible : ") + cairo_status_to_string(status));
        return std::move(m_pdf);
    }

private:
    /// Dark modules as squares: each row's runs of dark modules as one segment of a line one module thick with
    /// square ends, all in one stroke, so that no seam shows between them. A segment takes half the numbers of a
    /// rectangle in the PDF, which halves the size and the time of a sheet.
    void draw_qr(const QrCode& qr, double left_mm, double top_mm)
    {
        const double module = points(QR_SIDE_MM) / (qr.size + 2 * QR_QUIET_ZONE);
        const double origin_x = points(left_mm) + QR_QUIET_ZONE * module;
        const double origin_y = points(top_mm) + QR_QUIET_ZONE * module;
        cairo_set_line_width(m_cairo.get(), module);
        cairo_set_line_cap(m_cairo.get(), CAIRO_LINE_CAP_BUTT);
        for (int y = 0; y < qr.size; ++y) {
            const double middle = origin_y + (y + 0.5) * module;
            for (int x = 0; x < qr.size;) {
                if (!qr.dark(x, y)) {
                    ++x;
                    continue;
                }
                const int run_start = x;
                while (x < qr.size && qr.dark(x, y))
                    ++x;
                cairo_move_to(m_cairo.get(), origin_x + run_start * module, middle);
                cairo_line_to(m_cairo.get(), origin_x + x * module, middle);
            }
        }
        cairo_stroke(m_cairo.get());
    }

    void draw_centred(const std::string& text, Font font, double centre_x, double baseline_y, double widest)
    {
        set_font(font.weight, font.size);
        pango_layout_set_text(m_layout.get(), text.c_str(), static_cast<int>(text.size()));
        double width = logical_width();
        if (width > widest) {
            set_font(font.weight, font.size * widest / width);
            width = logical_width();
        }
        const double baseline = static_cast<double>(pango_layout_get_baseline(m_layout.get())) / PANGO_SCALE;
        cairo_move_to(m_cairo.get(), centre_x - width / 2, baseline_y - baseline);
        pango_cairo_show_layout(m_cairo.get(), m_layout.get());
    }

    void set_font(PangoWeight weight, double size)
    {
        const FontDescriptionHandle description(pango_font_description_new());
        pango_font_description_set_family(description.get(), FONT_FAMILY);
        pango_font_description_set_weight(description.get(), weight);
        pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
        pango_layout_set_font_description(m_layout.get(), description.get());
    }

    double logical_width() const
    {
        PangoRectangle logical{};
        pango_layout_get_extents(m_layout.get(), nullptr, &logical);
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }

    std::string m_pdf;  // First member: the surface writes into it until it is destroyed.
    SurfaceHandle m_surface;
    CairoHandle m_cairo;
    PangoContextHandle m_context;
    LayoutHandle m_layout;
};

} // namespace

core::Outcome<> check_label_count(std::size_t item_count, std::int64_t copies)
{
    const auto per_item = static_cast<std::size_t>(effective_copies(copies));
    const auto most = static_cast<std::size_t>(MAX_LABELS);
    if (item_count > 0 && (per_item > most || item_count > most / per_item))
        return core::refuse("Trop d'étiquettes demandées : 5 000 au plus par planche (composants × copies).");
    return core::accept();
}

std::string build_label_sheet(std::span<const records::Component> items, std::int64_t copies, std::string_view currency)
{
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
            if (label > 0 && label % PER_PAGE == 0)
                sheet.next_page();
            sheet.label(static_cast<int>(label % PER_PAGE), qr, item, currency);
        }
    }
    return sheet.finish();
}

} // namespace documents::label_sheet
