/*
 * Turns a read ticket into two previews: a text block and a PNG. Both split each line into
 * printer-width rows through printed_rows, so a long line wraps the same way in both. preview_png
 * runs PngPainter twice. The first pass has no cairo context and only adds up the height. The
 * second pass draws on a white surface of that height. The painter keeps a vertical cursor that
 * every item advances, so the two passes end at the same height.
 */
#include "documents/ticket_preview.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "documents/cairo_handles.h"

namespace documents {

namespace {

/// Font A of the printers: 24 dots high, on lines 30 dots apart.
constexpr int LINE_DOTS = 30;
// Each extra height factor adds one glyph height to a row, so a double-height row takes 30 + 24 =
// 54 dots. It is also the font size used when the font cannot be measured.
constexpr int GLYPH_DOTS = 24;
constexpr const char* PREVIEW_FONT = "DejaVu Sans Mono";

/// The pieces of a line as the printer lays them out: as many characters as fit in `cols` at the line's width.
std::vector<std::string> printed_rows(const TicketLine& line, int cols)
{
    // The characters per row are the columns divided by the width factor, with the factor taken as
    // at least 1 and the result as at least 1. For example, 48 columns at double width give 24
    // characters.
    const std::size_t per_row = static_cast<std::size_t>(std::max(cols / std::max(line.width_factor, 1), 1));
    std::vector<std::string> rows;
    std::string rest = line.text;
    // The do-while gives an empty line one empty row, so a blank line still takes its place.
    do {
        std::string row = core::utf8_prefix(rest, per_row);
        rest.erase(0, row.size());
        rows.push_back(std::move(row));
    } while (!rest.empty());
    return rows;
}

int offset_for(Align align, int free_space)
{
    // Text wider than the paper gets no offset. Centred text gets half the free space: 48 columns
    // and 20 used give an offset of 14.
    if (free_space <= 0 || align == Align::Left)
        return 0;
    return align == Align::Center ? free_space / 2 : free_space;
}

std::string spaced(std::string_view text, int width_factor)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::string character = core::utf8_prefix(text.substr(at), 1);
        // Stepping at least one byte keeps the loop moving even when utf8_prefix returns nothing
        // for the bytes at this position.
        at += std::max<std::size_t>(character.size(), 1);
        out += character;
        // Each character is followed by width_factor - 1 spaces, so "AB" at width 2 becomes "A B
        // ". aligned_text trims the trailing space.
        out.append(static_cast<std::size_t>(std::max(width_factor - 1, 0)), ' ');
    }
    return out;
}

std::string aligned_text(std::string_view text, int width, Align align, int cols)
{
    // The indent comes from the printed width passed in, not from the byte size of the spaced
    // text.
    std::string row(static_cast<std::size_t>(offset_for(align, cols - width)), ' ');
    row += text;
    // Trailing spaces are dropped. A row of only spaces becomes an empty string.
    const std::size_t last = row.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : row.substr(0, last + 1);
}

void append_text_item(std::string& out, const TicketItem& item, int cols)
{
    if (const auto* line = std::get_if<TicketLine>(&item)) {
        for (const std::string& row : printed_rows(*line, cols))
            out += aligned_text(spaced(row, line->width_factor),
                       static_cast<int>(core::utf8_length(row)) * line->width_factor, line->align, cols) + "\n";
    } else if (const auto* image = std::get_if<TicketImage>(&item)) {
        const std::string label =
            "[image " + std::to_string(image->image.width()) + "×" + std::to_string(image->image.height()) + "]";
        out += aligned_text(label, static_cast<int>(core::utf8_length(label)), image->align, cols) + "\n";
    } else if (const auto* feed = std::get_if<TicketFeed>(&item)) {
        out.append(static_cast<std::size_t>(feed->lines), '\n');
    } else if (std::holds_alternative<TicketCut>(item)) {
        // The cut line is exactly cols characters wide: the scissors followed by cols - 1 dashes.
        out += "✂" + std::string(static_cast<std::size_t>(std::max(cols - 1, 0)), '-') + "\n";
    }
}

/// Draws the items on the surface's context, or only measures them when there is none; answers the height.
class PngPainter {
public:
    PngPainter(const PrinterConfig& config, cairo_t* cairo) : m_config(config), m_cairo(cairo)
    {
        // The 1×1 scratch surface gives the text context a cairo context to be made from during
        // the measuring pass, when no real one is given.
        const SurfaceHandle scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
        const CairoHandle scratch_cairo(cairo_create(scratch.get()));
        m_context = make_text_context(cairo ? cairo : scratch_cairo.get(), CAIRO_ANTIALIAS_GRAY, CAIRO_HINT_METRICS_OFF);
        // One character cell is the printable width over the columns, for example 576 / 48 = 12
        // dots.
        m_cell_width = static_cast<double>(config.pixels_width()) / std::max(config.cols(), 1);
        m_font_size = font_size_for_cell(m_cell_width);
    }

    int paint(const std::vector<TicketItem>& items)
    {
        for (const TicketItem& item : items)
            paint_item(item);
        return m_y;
    }

private:
    /// The size at which the monospace font advances exactly one cell per character.
    double font_size_for_cell(double cell_width)
    {
        // Ten characters are measured at size 100 and the width is divided by ten to get one
        // advance. Size scales linearly, so an advance of 60 with a 12-dot cell gives size 20.
        const LayoutHandle probe = layout("0000000000", false, 100.0);
        PangoRectangle logical{};
        pango_layout_get_extents(probe.get(), nullptr, &logical);
        const double advance = static_cast<double>(logical.width) / PANGO_SCALE / 10.0;
        return advance > 0 ? 100.0 * cell_width / advance : GLYPH_DOTS;
    }

    LayoutHandle layout(const std::string& text, bool bold, double size) const
    {
        LayoutHandle handle(pango_layout_new(m_context.get()));
        const FontDescriptionHandle font(pango_font_description_new());
        pango_font_description_set_family(font.get(), PREVIEW_FONT);
        pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
        pango_layout_set_font_description(handle.get(), font.get());
        pango_layout_set_text(handle.get(), text.c_str(), static_cast<int>(text.size()));
        return handle;
    }

    void paint_item(const TicketItem& item)
    {
        if (const auto* line = std::get_if<TicketLine>(&item)) {
            for (const std::string& row : printed_rows(*line, m_config.cols()))
                paint_row(row, *line);
        } else if (const auto* image = std::get_if<TicketImage>(&item)) {
            paint_image(*image);
        } else if (const auto* feed = std::get_if<TicketFeed>(&item)) {
            m_y += feed->lines * LINE_DOTS;
        } else if (std::holds_alternative<TicketCut>(item)) {
            paint_cut();
        }
    }

    void paint_row(const std::string& row, const TicketLine& line)
    {
        const int height = LINE_DOTS + GLYPH_DOTS * (line.height_factor - 1);
        // Empty rows, and every row in the measuring pass, only move the cursor down.
        if (m_cairo && !row.empty()) {
            // The width is computed from cells, width factor and character count, as the printer
            // would use them, rather than measured with Pango.
            const double width = m_cell_width * line.width_factor * static_cast<double>(core::utf8_length(row));
            const LayoutHandle text = layout(row, line.bold, m_font_size);
            if (line.underline) {
                PangoAttrList* attributes = pango_attr_list_new();
                pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
                pango_layout_set_attributes(text.get(), attributes);
                pango_attr_list_unref(attributes);
            }
            cairo_save(m_cairo);
            // The offset is computed from the scaled width. The scale is applied after the
            // translation, so the glyphs grow from the row's top-left corner.
            cairo_translate(m_cairo, offset_for(line.align, static_cast<int>(m_config.pixels_width() - width)), m_y);
            cairo_scale(m_cairo, line.width_factor, line.height_factor);
            cairo_set_source_rgb(m_cairo, 0, 0, 0);
            cairo_move_to(m_cairo, 0, 0);
            pango_cairo_show_layout(m_cairo, text.get());
            cairo_restore(m_cairo);
        }
        m_y += height;
    }

    void paint_image(const TicketImage& image)
    {
        if (m_cairo) {
            const int x = offset_for(image.align, m_config.pixels_width() - image.image.width());
            cairo_set_source_rgb(m_cairo, 0, 0, 0);
            // Each black pixel adds a 1×1 rectangle to the path, and all of them are filled in one
            // call below.
            for (int row = 0; row < image.image.height(); ++row)
                for (int column = 0; column < image.image.width(); ++column)
                    if (image.image.black(column, row))
                        cairo_rectangle(m_cairo, x + column, m_y + row, 1, 1);
            cairo_fill(m_cairo);
        }
        m_y += image.image.height();
    }

    void paint_cut()
    {
        if (m_cairo) {
            const double dashes[] = {8.0, 6.0};
            cairo_save(m_cairo);
            cairo_set_source_rgb(m_cairo, 0.45, 0.45, 0.45);
            cairo_set_line_width(m_cairo, 2);
            cairo_set_dash(m_cairo, dashes, 2, 0);
            // The dashed line runs across the middle of one line height.
            cairo_move_to(m_cairo, 0, m_y + LINE_DOTS / 2.0);
            cairo_line_to(m_cairo, m_config.pixels_width(), m_y + LINE_DOTS / 2.0);
            cairo_stroke(m_cairo);
            cairo_restore(m_cairo);
        }
        m_y += LINE_DOTS;
    }

    const PrinterConfig& m_config;
    cairo_t* m_cairo;
    PangoContextHandle m_context;
    double m_cell_width = 0;
    double m_font_size = 0;
    int m_y = 0;
};

} // namespace

std::string preview_text(const ReadTicket& ticket, int cols)
{
    std::string out;
    for (const TicketItem& item : ticket.items)
        append_text_item(out, item, cols);
    return out;
}

std::string preview_png(const ReadTicket& ticket, const PrinterConfig& config)
{
    // The measuring pass gives the height. The minimum of 1 keeps an empty ticket from asking for
    // a zero-high surface.
    const int height = std::max(PngPainter(config, nullptr).paint(ticket.items), 1);
    const SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, config.pixels_width(), height));
    const CairoHandle cairo(cairo_create(surface.get()));
    // The surface is painted white first because the painter only draws black and grey.
    cairo_set_source_rgb(cairo.get(), 1, 1, 1);
    cairo_paint(cairo.get());
    PngPainter(config, cairo.get()).paint(ticket.items);
    cairo_surface_flush(surface.get());
    return write_png(surface.get());
}

} // namespace documents
