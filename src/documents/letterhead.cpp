/*
 * Draws the header shared by the shop's A4 documents and supplies the helpers around it: the
 * currency label, amounts, the document start with its footer, and section titles. draw_header
 * places three columns side by side from the flow's current y. Each column is drawn straight onto
 * the canvas and returns its height in points; the flow then moves down by the tallest one and
 * ends with a blue rule. The logo column prefers the shop's logo over the product logo, the shop
 * column lists only set fields, and the document column shows the title, reference, date and an
 * optional QR.
 */
#include "documents/letterhead.h"

#include <algorithm>
#include <vector>

#include "core/countries.h"
#include "core/formatting.h"
#include "documents/logo_image.h"

namespace documents::letterhead {

namespace {

constexpr double HEADER_WIDTH_MM = 194;
constexpr double LOGO_COLUMN_MM = 50;
constexpr double SHOP_COLUMN_MM = 90;
constexpr double DOCUMENT_COLUMN_MM = 54;
constexpr double SHOP_INDENT_MM = 4;
constexpr double SHOP_TEXT_WIDTH_MM = 88;
constexpr double LOGO_WIDEST_MM = 48;
constexpr double LOGO_TALLEST_MM = 25;
/// An image whose size cannot be read is drawn at this height for its width.
constexpr double UNKNOWN_RATIO = 0.5;
constexpr double PRODUCT_LOGO_WIDTH_MM = 40;
constexpr double PRODUCT_LOGO_HEIGHT_MM = 19.0625;
constexpr double HEADER_QR_MM = 28;
constexpr const char* PRODUCT_NAME = "Rivovod";

bool is_set(const std::optional<std::string>& value)
{
    return value && !value->empty();
}

std::string shop_name(const Letterhead& letterhead)
{
    // Without a shop, the product name is used instead, both in the header and in the footer.
    return letterhead.shop ? letterhead.shop->nom : PRODUCT_NAME;
}

/// The logo's size on the page in points: at most 48 mm wide and 25 mm tall, its ratio kept.
std::pair<double, double> shop_logo_size(const LogoImage& logo)
{
    // The logo is fitted into 48 × 25 mm, width first. A 400 × 100 px image becomes 48 × 12 mm. A
    // 200 × 300 px image would be 72 mm tall, so it becomes 25 mm tall and about 16.7 mm wide. An
    // unreadable size gives 48 × 24 mm.
    const double ratio = logo.width > 0 && logo.height > 0 ? static_cast<double>(logo.height) / logo.width : UNKNOWN_RATIO;
    double width = LOGO_WIDEST_MM;
    double height = width * ratio;
    if (height > LOGO_TALLEST_MM) {
        height = LOGO_TALLEST_MM;
        width = height / ratio;
    }
    return {points(width), points(height)};
}

void draw_image(A4Flow& flow, const LogoImage& logo, double left, double top, double width, double height)
{
    cairo_t* cairo = flow.canvas().cairo();
    // Save and restore keep the translation, scale and image source from carrying over into what
    // is drawn next.
    cairo_save(cairo);
    cairo_translate(cairo, left, top);
    // Scaling by target size over pixel size stretches the whole image onto width × height points.
    cairo_scale(cairo, width / cairo_image_surface_get_width(logo.pixels.get()),
        height / cairo_image_surface_get_height(logo.pixels.get()));
    cairo_set_source_surface(cairo, logo.pixels.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    cairo_paint(cairo);
    cairo_restore(cairo);
}

/// The logo column; its height.
double draw_logo(A4Flow& flow, const Letterhead& letterhead, double left, double top)
{
    if (letterhead.shop_logo) {
        // A shop logo that cannot be read leaves the column empty rather than showing another brand.
        const std::optional<LogoImage> logo = load_logo(*letterhead.shop_logo);
        if (!logo)
            return 0;
        const auto [width, height] = shop_logo_size(*logo);
        draw_image(flow, *logo, left, top, width, height);
        return height;
    }
    // With no shop logo set, the product logo is drawn at a fixed 40 × 19.0625 mm; a missing or
    // unreadable product logo leaves the column empty.
    if (!letterhead.product_logo)
        return 0;
    const std::optional<LogoImage> logo = load_logo(*letterhead.product_logo);
    if (!logo)
        return 0;
    draw_image(flow, *logo, left, top, points(PRODUCT_LOGO_WIDTH_MM), points(PRODUCT_LOGO_HEIGHT_MM));
    return points(PRODUCT_LOGO_HEIGHT_MM);
}

/// The shop's name, slogan, contact lines and identifiers, each only when set.
std::vector<std::pair<std::string, TextStyle>> shop_lines(const Letterhead& letterhead)
{
    std::vector<std::pair<std::string, TextStyle>> lines{{escaped(shop_name(letterhead)), BRAND_NAME}};
    if (!letterhead.shop)
        return lines;
    const records::Boutique& shop = *letterhead.shop;
    if (is_set(shop.slogan))
        lines.emplace_back(escaped(*shop.slogan), BRAND_SLOGAN);
    const std::pair<const std::optional<std::string>&, const char*> contacts[] = {
        {shop.adresse, ""}, {shop.ville, ""}, {shop.telephone, "Tél : "}, {shop.email, ""}, {shop.site_web, ""}};
    for (const auto& [value, label] : contacts)
        if (is_set(value))
            lines.emplace_back(escaped(label + *value), BRAND_INFO);
    // Both identifiers share one line, joined by " · " when both are set.
    std::string identifiers;
    if (is_set(shop.rccm))
        identifiers = "RCCM : " + *shop.rccm;
    if (is_set(shop.num_contribuable))
        identifiers += (identifiers.empty() ? "" : " · ") + ("N° Contribuable : " + *shop.num_contribuable);
    if (!identifiers.empty())
        lines.emplace_back(escaped(identifiers), BRAND_INFO);
    return lines;
}

/// A column of paragraphs one under the other; its height.
double draw_column(A4Flow& flow, const std::vector<std::pair<std::string, TextStyle>>& lines, double left, double top,
    double width)
{
    double y = top;
    for (const auto& [markup, style] : lines) {
        flow.draw_text(markup, style, left, y, width);
        // Each line starts where the previous one's measured height ends, so wrapped lines push
        // the following ones down.
        y += flow.text_height(markup, style, width);
    }
    return y - top;
}

double draw_document_column(A4Flow& flow, const Letterhead& letterhead, const DocumentTitle& title, double left,
    double top)
{
    // An unset creation time falls back to the day the document is generated.
    const core::DateTime day = title.created_at == core::DateTime{} ? letterhead.generated_at : title.created_at;
    const double width = points(DOCUMENT_COLUMN_MM);
    double height = draw_column(flow,
        {{escaped(title.title), DOC_TITLE}, {"Réf : " + bold(title.reference), DOC_REF},
            {escaped("Date : " + core::format_day(day)), DOC_REF}},
        left, top, width);
    if (title.qr_text) {
        const double side = points(HEADER_QR_MM);
        // The QR sits flush with the column's right edge, below the text.
        flow.qr(*title.qr_text, left + width - side, top + height, side);
        height += side;
    }
    return height;
}

} // namespace

std::string currency_of(const Letterhead& letterhead)
{
    const std::optional<records::Boutique>& shop = letterhead.shop;
    // The shop's own currency is used when set; otherwise the installation default, which is also
    // used when there is no shop.
    const std::string code = shop && is_set(shop->currency) ? *shop->currency : letterhead.default_currency;
    return core::currency_label(code);
}

std::string money(double amount, const std::string& currency)
{
    return core::format_amount(amount) + " " + currency;
}

A4Flow start_document(const std::string& pdf_title, const Letterhead& letterhead)
{
    const std::string moment = core::format_moment(letterhead.generated_at);
    // The format_moment text is split at its first space into the day and the time for the footer.
    const std::string day = moment.substr(0, moment.find(' '));
    const std::string time = moment.substr(moment.find(' ') + 1);
    return A4Flow(pdf_title, PageFooter{.left = shop_name(letterhead) + " — Généré le " + day + " à " + time,
                                 .right_before_page_number = "Propulsé par ORVA Rivovod  ·  Page "});
}

void draw_header(A4Flow& flow, const Letterhead& letterhead, const DocumentTitle& title)
{
    // Centres the 194 mm header band on the page; the shop column starts 54 mm and the document
    // column 140 mm from its left edge.
    const double left = (points(A4_WIDTH_MM) - points(HEADER_WIDTH_MM)) / 2;
    const double top = flow.y();
    const double logo = draw_logo(flow, letterhead, left, top);
    const double shop = draw_column(flow, shop_lines(letterhead), left + points(LOGO_COLUMN_MM + SHOP_INDENT_MM),
        top + points(1), points(SHOP_TEXT_WIDTH_MM)) + points(1.5);
    const double document = draw_document_column(
        flow, letterhead, title, left + points(LOGO_COLUMN_MM + SHOP_COLUMN_MM), top);
    // The flow moves down by the tallest column, so what follows clears the logo, the shop lines
    // and any QR alike.
    flow.move_down(std::max({logo, shop, document}));
    flow.space_mm(3);
    flow.rule(2, BLUE);
    flow.move_down(4);
}

void section(A4Flow& flow, const std::string& title)
{
    flow.paragraph(escaped(title), SEC_TITLE, 6, 3);
}

} // namespace documents::letterhead
