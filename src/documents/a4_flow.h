#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pango/pango.h>

#include "documents/pdf_canvas.h"

// The A4 documents that flow from top to bottom over as many pages as they need (invoice, repair sheet): styled
// paragraphs, tables with backgrounds and rules, pale boxes, QR codes and a footer on every page. Sizes are in
// points unless a name says millimetres.
namespace documents {

struct Colour {
    double red = 0, green = 0, blue = 0;
};

/// A colour written as 0xRRGGBB.
constexpr Colour rgb(unsigned hex)
{
    return Colour{((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0};
}

struct TextStyle {
    double size = 10;
    double leading = 12;  // the line height
    Colour colour;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    PangoStyle slant = PANGO_STYLE_NORMAL;
    PangoAlignment align = PANGO_ALIGN_LEFT;
};

/// Text from a record as the markup shows it: angle brackets and ampersands print as typed.
std::string escaped(std::string_view text);
/// The text escaped, in bold.
std::string bold(std::string_view text);
/// The markup in that colour.
std::string coloured(std::string_view markup, Colour colour);

struct TableCell {
    std::string markup;
    TextStyle style;
};

struct TableRow {
    std::vector<TableCell> cells;
    /// Replaces the alternating background.
    std::optional<Colour> background;
    /// A line of that thickness drawn above the row (0: none).
    double rule_above = 0;
    Colour rule_colour;
};

struct TableLook {
    std::vector<double> widths_mm;
    /// The first row is a header: its background, under its white text.
    std::optional<Colour> header_background;
    /// Body rows take these backgrounds in turn.
    std::vector<Colour> row_backgrounds;
    double padding_top = 3, padding_bottom = 3, padding_left = 6, padding_right = 6;
    double grid_width = 0;  // 0: no grid
    Colour grid_colour;
    double corner_radius = 0;
    bool top_aligned = false;  // cells are centred vertically otherwise
};

/// The QR code cell at the right of a pale box.
struct BoxQr {
    std::string data;
    double cell_width_mm = 30;
    double side_mm = 24;
};

/// The page's fixed texts: at the foot of every page, the left one and the right one followed by the page number.
struct PageFooter {
    std::string left;
    std::string right_before_page_number;
};

class A4Flow {
public:
    A4Flow(std::string_view title, PageFooter footer);

    PdfCanvas& canvas() { return m_canvas; }
    /// The top of the free space on the current page.
    double y() const { return m_y; }
    void move_down(double height) { m_y += height; }
    void space_mm(double millimetres) { m_y += points(millimetres); }
    /// Starts a new page when less than that height is left on this one.
    void keep_room(double height);

    /// The height of the markup set in that width.
    double text_height(const std::string& markup, const TextStyle& style, double width);
    /// The markup set in that width from the top-left corner given.
    void draw_text(const std::string& markup, const TextStyle& style, double x, double top, double width);
    /// A paragraph across the content width, with room around it.
    void paragraph(const std::string& markup, const TextStyle& style, double space_before = 0, double space_after = 0);
    /// A line across the content width, its thickness centred on the current top, which moves below it.
    void rule(double thickness, Colour colour);
    /// A table centred on the page; a new page starts between rows when one no longer fits.
    void table(const TableLook& look, const std::vector<TableRow>& rows);
    /// A pale box centred on the page, holding the markup and, at its right, a QR code, both vertically centred.
    void pale_box(const std::string& markup, const TextStyle& style, double width_mm, double vertical_padding_mm,
        const std::optional<BoxQr>& qr = std::nullopt);
    /// The symbol of the data in a white square of that side (a quiet zone of one module), top-left corner given.
    void qr(std::string_view data, double left, double top, double side);

    void fill_rounded(double x, double y, double width, double height, double radius, Colour colour);
    std::string finish();

private:
    void set_text(const std::string& markup, const TextStyle& style, double width);
    double row_height(const TableLook& look, const TableRow& row);
    void draw_row(const TableLook& look, const TableRow& row, double left, double height, Colour background);
    void draw_grid(const TableLook& look, double left, double top, double width, const std::vector<double>& heights);
    void draw_footer();
    void new_page();

    PdfCanvas m_canvas;
    PageFooter m_footer;
    int m_page = 1;
    double m_y;
};

} // namespace documents
