#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/clock.h"
#include "documents/a4_flow.h"
#include "records/boutique.h"

// What the shop's A4 documents share: the palette, the text styles, the amounts in the shop's currency, the
// header with the logo, the shop's identity and the document's title, and the footer of every page.
namespace documents::letterhead {

inline constexpr Colour BLUE = rgb(0x0b3d91);
inline constexpr Colour BLUE_PALE = rgb(0xe8eef9);
inline constexpr Colour GRAY = rgb(0x64748b);
inline constexpr Colour GRAY_L = rgb(0xf8fafc);
inline constexpr Colour GRAY_M = rgb(0xe2e8f0);
inline constexpr Colour GOLD = rgb(0xfef3c7);
inline constexpr Colour GREEN = rgb(0x16a34a);
inline constexpr Colour GREEN_PALE = rgb(0xdcfce7);
inline constexpr Colour RED = rgb(0xdc2626);
inline constexpr Colour AMBER = rgb(0xf59e0b);
inline constexpr Colour WHITE = rgb(0xffffff);
inline constexpr Colour BLACK = rgb(0x0f172a);

inline constexpr TextStyle BRAND_NAME{.size = 16, .leading = 20, .colour = BLACK, .weight = PANGO_WEIGHT_BOLD};
inline constexpr TextStyle BRAND_SLOGAN{.size = 9, .leading = 12, .colour = GRAY, .slant = PANGO_STYLE_OBLIQUE};
inline constexpr TextStyle BRAND_INFO{.size = 8.5, .leading = 11, .colour = GRAY};
inline constexpr TextStyle DOC_TITLE{
    .size = 14, .leading = 18, .colour = BLUE, .weight = PANGO_WEIGHT_BOLD, .align = PANGO_ALIGN_RIGHT};
inline constexpr TextStyle DOC_REF{.size = 9, .leading = 12, .colour = GRAY, .align = PANGO_ALIGN_RIGHT};
inline constexpr TextStyle SEC_TITLE{.size = 10, .leading = 12, .colour = BLUE, .weight = PANGO_WEIGHT_BOLD};
inline constexpr TextStyle BODY{.size = 9, .leading = 13, .colour = BLACK};
inline constexpr TextStyle BODY_MUTED{.size = 8.5, .leading = 12, .colour = GRAY};
inline constexpr TextStyle TH{.size = 8.5, .leading = 12, .colour = WHITE, .weight = PANGO_WEIGHT_BOLD};
inline constexpr TextStyle TC{.size = 8.5, .leading = 12, .colour = BLACK};
inline constexpr TextStyle STAMP{
    .size = 18, .leading = 24, .colour = BLUE, .weight = PANGO_WEIGHT_BOLD, .align = PANGO_ALIGN_RIGHT};

/// The style in another size.
constexpr TextStyle with_size(TextStyle style, double size)
{
    style.size = size;
    return style;
}

constexpr TextStyle right_aligned(TextStyle style)
{
    style.align = PANGO_ALIGN_RIGHT;
    return style;
}

/// Who issues the document and when.
struct Letterhead {
    std::optional<records::Boutique> shop;
    /// The shop's logo file; the product logo stands in without one, and nothing without either.
    std::optional<std::filesystem::path> shop_logo;
    std::optional<std::filesystem::path> product_logo;
    /// The installation's currency, for a shop without its own and for a document without shop.
    std::string default_currency = "XOF";
    core::DateTime generated_at{};
};

struct DocumentTitle {
    std::string title;
    std::string reference;
    /// The record's creation time; an unset time (the epoch) prints the day of generation.
    core::DateTime created_at{};
    /// The text of the QR code under the title, none without one.
    std::optional<std::string> qr_text;
};

/// The label of the shop's currency, else of the installation's default ("XOF" is shown "FCFA").
std::string currency_of(const Letterhead& letterhead);

/// The amount rounded to whole units with grouped digits, a blank and the currency: "12 345 FCFA".
std::string money(double amount, const std::string& currency);

/// A document of that title whose pages carry the shop's footer.
A4Flow start_document(const std::string& pdf_title, const Letterhead& letterhead);

/// The header: logo, shop and document columns, then the blue rule.
void draw_header(A4Flow& flow, const Letterhead& letterhead, const DocumentTitle& title);

/// A section title.
void section(A4Flow& flow, const std::string& title);

} // namespace documents::letterhead
