#include "documents/a4_flow.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <glib.h>

#include "documents/qr_code.h"

namespace documents {

namespace {

constexpr double MARGIN_SIDE_MM = 15;
constexpr double MARGIN_TOP_MM = 15;
constexpr double MARGIN_BOTTOM_MM = 18;
constexpr double CONTENT_WIDTH_MM = A4_WIDTH_MM - 2 * MARGIN_SIDE_MM;
constexpr const char* FONT_FAMILY = "Helvetica";

constexpr Colour FOOTER_TEXT = rgb(0x64748b);
constexpr Colour FOOTER_RULE = rgb(0xe2e8f0);
constexpr Colour WHITE = rgb(0xffffff);
constexpr Colour BLACK = rgb(0x000000);
constexpr TextStyle FOOTER_STYLE{.size = 7, .leading = 8.4, .colour = FOOTER_TEXT};
constexpr double FOOTER_BASELINE_MM = A4_HEIGHT_MM - 9;
constexpr double FOOTER_RULE_MM = A4_HEIGHT_MM - 12;

void set_colour(cairo_t* cairo, Colour colour)
{
    cairo_set_source_rgb(cairo, colour.red, colour.green, colour.blue);
}

void rounded_path(cairo_t* cairo, double x, double y, double width, double height, double radius)
{
    radius = std::min({radius, width / 2, height / 2});
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cairo, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cairo, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

double total_width(const TableLook& look)
{
    return points(std::accumulate(look.widths_mm.begin(), look.widths_mm.end(), 0.0));
}

double centred_left(double width)
{
    return (points(A4_WIDTH_MM) - width) / 2;
}

} // namespace

std::string escaped(std::string_view text)
{
    gchar* escaped_text = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result(escaped_text);
    g_free(escaped_text);
    return result;
}

std::string bold(std::string_view text)
{
    return "<b>" + escaped(text) + "</b>";
}

std::string coloured(std::string_view markup, Colour colour)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(std::lround(colour.red * 255)),
        static_cast<int>(std::lround(colour.green * 255)), static_cast<int>(std::lround(colour.blue * 255)));
    return "<span foreground=\"" + std::string(hex) + "\">" + std::string(markup) + "</span>";
}

A4Flow::A4Flow(std::string_view title, PageFooter footer)
    : m_canvas(title), m_footer(std::move(footer)), m_y(points(MARGIN_TOP_MM))
{
}

void A4Flow::keep_room(double height)
{
    if (m_y + height > points(A4_HEIGHT_MM - MARGIN_BOTTOM_MM) && m_y > points(MARGIN_TOP_MM))
        new_page();
}

void A4Flow::new_page()
{
    draw_footer();
    m_canvas.next_page();
    ++m_page;
    m_y = points(MARGIN_TOP_MM);
}

void A4Flow::set_text(const std::string& markup, const TextStyle& style, double width)
{
    PangoLayout* layout = m_canvas.layout();
    const FontDescriptionHandle font(pango_font_description_new());
    pango_font_description_set_family(font.get(), FONT_FAMILY);
    pango_font_description_set_weight(font.get(), style.weight);
    pango_font_description_set_style(font.get(), style.slant);
    pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font.get());
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, style.align);
    // A line height above 1024 Pango units is absolute: each line takes the style's leading.
    const std::string spaced = "<span line_height=\"" + std::to_string(static_cast<int>(style.leading * PANGO_SCALE))
        + "\">" + markup + "</span>";
    pango_layout_set_markup(layout, spaced.c_str(), static_cast<int>(spaced.size()));
}

double A4Flow::text_height(const std::string& markup, const TextStyle& style, double width)
{
    if (markup.empty())
        return style.leading;
    set_text(markup, style, width);
    PangoRectangle logical{};
    pango_layout_get_extents(m_canvas.layout(), nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE;
}

void A4Flow::draw_text(const std::string& markup, const TextStyle& style, double x, double top, double width)
{
    if (markup.empty())
        return;
    set_text(markup, style, width);
    set_colour(m_canvas.cairo(), style.colour);
    cairo_move_to(m_canvas.cairo(), x, top);
    pango_cairo_show_layout(m_canvas.cairo(), m_canvas.layout());
}

void A4Flow::paragraph(const std::string& markup, const TextStyle& style, double space_before, double space_after)
{
    const double width = points(CONTENT_WIDTH_MM);
    const double height = text_height(markup, style, width);
    m_y += space_before;
    keep_room(height);
    draw_text(markup, style, points(MARGIN_SIDE_MM), m_y, width);
    m_y += height + space_after;
}

void A4Flow::rule(double thickness, Colour colour)
{
    cairo_t* cairo = m_canvas.cairo();
    m_y += thickness / 2;
    set_colour(cairo, colour);
    cairo_set_line_width(cairo, thickness);
    cairo_move_to(cairo, points(MARGIN_SIDE_MM), m_y);
    cairo_line_to(cairo, points(A4_WIDTH_MM - MARGIN_SIDE_MM), m_y);
    cairo_stroke(cairo);
    m_y += thickness / 2;
}

double A4Flow::row_height(const TableLook& look, const TableRow& row)
{
    double tallest = 0;
    for (std::size_t column = 0; column < row.cells.size() && column < look.widths_mm.size(); ++column) {
        const double width = points(look.widths_mm[column]) - look.padding_left - look.padding_right;
        tallest = std::max(tallest, text_height(row.cells[column].markup, row.cells[column].style, width));
    }
    return tallest + look.padding_top + look.padding_bottom;
}

void A4Flow::draw_row(const TableLook& look, const TableRow& row, double left, double height, Colour background)
{
    cairo_t* cairo = m_canvas.cairo();
    set_colour(cairo, background);
    cairo_rectangle(cairo, left, m_y, total_width(look), height);
    cairo_fill(cairo);
    if (row.rule_above > 0) {
        set_colour(cairo, row.rule_colour);
        cairo_set_line_width(cairo, row.rule_above);
        cairo_move_to(cairo, left, m_y);
        cairo_line_to(cairo, left + total_width(look), m_y);
        cairo_stroke(cairo);
    }
    double x = left;
    for (std::size_t column = 0; column < row.cells.size() && column < look.widths_mm.size(); ++column) {
        const TableCell& cell = row.cells[column];
        const double width = points(look.widths_mm[column]) - look.padding_left - look.padding_right;
        const double free = height - look.padding_top - look.padding_bottom - text_height(cell.markup, cell.style, width);
        const double top = m_y + look.padding_top + (look.top_aligned ? 0 : free / 2);
        draw_text(cell.markup, cell.style, x + look.padding_left, top, width);
        x += points(look.widths_mm[column]);
    }
}

void A4Flow::draw_grid(const TableLook& look, double left, double top, double width, const std::vector<double>& heights)
{
    if (look.grid_width <= 0)
        return;
    cairo_t* cairo = m_canvas.cairo();
    const double height = std::accumulate(heights.begin(), heights.end(), 0.0);
    set_colour(cairo, look.grid_colour);
    cairo_set_line_width(cairo, look.grid_width);
    double x = left;
    for (std::size_t column = 0; column + 1 < look.widths_mm.size(); ++column) {
        x += points(look.widths_mm[column]);
        cairo_move_to(cairo, x, top);
        cairo_line_to(cairo, x, top + height);
    }
    double y = top;
    for (std::size_t row = 0; row + 1 < heights.size(); ++row) {
        y += heights[row];
        cairo_move_to(cairo, left, y);
        cairo_line_to(cairo, left + width, y);
    }
    rounded_path(cairo, left, top, width, height, look.corner_radius);
    cairo_stroke(cairo);
}

void A4Flow::table(const TableLook& look, const std::vector<TableRow>& rows)
{
    cairo_t* cairo = m_canvas.cairo();
    const double width = total_width(look);
    const double left = centred_left(width);
    std::size_t next = 0;
    while (next < rows.size()) {
        // The rows that fit on this page (at least one), drawn inside the table's rounded corners.
        std::vector<double> heights;
        double height = 0;
        for (std::size_t row = next; row < rows.size(); ++row) {
            const double tall = row_height(look, rows[row]);
            if (!heights.empty() && m_y + height + tall > points(A4_HEIGHT_MM - MARGIN_BOTTOM_MM))
                break;
            if (heights.empty())
                keep_room(tall);
            heights.push_back(tall);
            height += tall;
        }
        const double top = m_y;
        cairo_save(cairo);
        rounded_path(cairo, left, top, width, height, look.corner_radius);
        cairo_clip(cairo);
        for (const double tall : heights) {
            const std::size_t body_row = next - (look.header_background ? 1 : 0);
            Colour background = WHITE;
            if (next == 0 && look.header_background)
                background = *look.header_background;
            else if (rows[next].background)
                background = *rows[next].background;
            else if (!look.row_backgrounds.empty())
                background = look.row_backgrounds[body_row % look.row_backgrounds.size()];
            draw_row(look, rows[next], left, tall, background);
            m_y += tall;
            ++next;
        }
        cairo_restore(cairo);
        draw_grid(look, left, top, width, heights);
        if (next < rows.size())
            new_page();
    }
}

void A4Flow::pale_box(const std::string& markup, const TextStyle& style, double width_mm, double vertical_padding_mm,
    const std::optional<BoxQr>& qr)
{
    constexpr double LEFT_PADDING_MM = 4;
    constexpr double CORNER_RADIUS = 4;
    constexpr Colour BOX_BACKGROUND = rgb(0xe8eef9);
    const double qr_cell = qr ? points(qr->cell_width_mm) : 0;
    const double text_width = points(width_mm - LEFT_PADDING_MM) - qr_cell - 6;
    const double text = text_height(markup, style, text_width);
    const double content = std::max(text, qr ? points(qr->side_mm) : 0.0);
    const double height = content + 2 * points(vertical_padding_mm);
    keep_room(height);
    const double left = centred_left(points(width_mm));
    fill_rounded(left, m_y, points(width_mm), height, CORNER_RADIUS, BOX_BACKGROUND);
    const double content_top = m_y + points(vertical_padding_mm);
    draw_text(markup, style, left + points(LEFT_PADDING_MM), content_top + (content - text) / 2, text_width);
    if (qr)
        this->qr(qr->data, left + points(width_mm) - qr_cell + (qr_cell - points(qr->side_mm)) / 2,
            content_top + (content - points(qr->side_mm)) / 2, points(qr->side_mm));
    m_y += height;
}

void A4Flow::qr(std::string_view data, double left, double top, double side)
{
    const std::optional<QrCode> code = encode_qr(data);
    if (!code)
        return;
    cairo_t* cairo = m_canvas.cairo();
    set_colour(cairo, WHITE);
    cairo_rectangle(cairo, left, top, side, side);
    cairo_fill(cairo);
    set_colour(cairo, BLACK);
    draw_qr(cairo, *code, left, top, side, 1);
}

void A4Flow::fill_rounded(double x, double y, double width, double height, double radius, Colour colour)
{
    cairo_t* cairo = m_canvas.cairo();
    set_colour(cairo, colour);
    rounded_path(cairo, x, y, width, height, radius);
    cairo_fill(cairo);
}

void A4Flow::draw_footer()
{
    cairo_t* cairo = m_canvas.cairo();
    const double side = points(MARGIN_SIDE_MM);
    const double width = points(A4_WIDTH_MM - 2 * MARGIN_SIDE_MM);
    set_text(escaped(m_footer.left), FOOTER_STYLE, width);
    const double baseline = static_cast<double>(pango_layout_get_baseline(m_canvas.layout())) / PANGO_SCALE;
    draw_text(escaped(m_footer.left), FOOTER_STYLE, side, points(FOOTER_BASELINE_MM) - baseline, width);
    TextStyle right = FOOTER_STYLE;
    right.align = PANGO_ALIGN_RIGHT;
    draw_text(escaped(m_footer.right_before_page_number + std::to_string(m_page)), right, side,
        points(FOOTER_BASELINE_MM) - baseline, width);
    set_colour(cairo, FOOTER_RULE);
    cairo_set_line_width(cairo, 0.4);
    cairo_move_to(cairo, side, points(FOOTER_RULE_MM));
    cairo_line_to(cairo, points(A4_WIDTH_MM) - side, points(FOOTER_RULE_MM));
    cairo_stroke(cairo);
}

std::string A4Flow::finish()
{
    draw_footer();
    return m_canvas.finish("PDF impossible à écrire : ");
}

} // namespace documents
