/*
 * Builds the ESC/POS bytes of the printer test ticket through TicketBuilder, using settings from
 * config_from_boutique. The ticket has the logo, a title, accented text, the configured width,
 * code page and transport, then two raster bands and a column ruler sized to the configured column
 * count. The bands are drawn here as MonoImage bitmaps exactly as wide as the printable pixel
 * width.
 */
#include "documents/test_ticket.h"

#include "core/formatting.h"
#include "documents/mono_image.h"
#include "documents/printer_config.h"
#include "documents/ticket_builder.h"
#include "documents/ticket_logo.h"
#include "records/boutique.h"

namespace documents {

namespace {

constexpr int SOLID_BAND_HEIGHT = 26;
constexpr int HALF_TONE_BAND_HEIGHT = 18;

MonoImage solid_band(int width)
{
    MonoImage band(width, SOLID_BAND_HEIGHT);
    band.fill(0, 0, width, SOLID_BAND_HEIGHT);
    return band;
}

MonoImage half_tone_band(int width)
{
    MonoImage band(width, HALF_TONE_BAND_HEIGHT);
    for (int y = 0; y < HALF_TONE_BAND_HEIGHT; ++y)
        for (int x = 0; x < width; ++x)
            band.set_black(x, y, (x + y) % 2 == 0);
    return band;
}

} // namespace

// For 12 columns the ruler reads "....+....1.." and for 100 the last mark is '0', because only the
// tens digit of i is shown.
std::string column_ruler(int cols)
{
    std::string ruler;
    for (int i = 1; i <= cols; ++i)
        ruler += i % 10 == 0 ? static_cast<char>('0' + i / 10 % 10) : i % 5 == 0 ? '+' : '.';
    return ruler;
}

std::string build_test_ticket(const records::Boutique* shop, core::DateTime now)
{
    const PrinterConfig config = config_from_boutique(shop);
    const int cols = config.cols();
    TicketBuilder out(config);
    print_logo(out, shop, config);
    out.center().bold().double_size().line("TEST IMPRIMANTE").normal().bold(false);
    // A missing shop or an empty shop name prints "ORVA".
    out.line(shop && !shop->nom.empty() ? shop->nom : "ORVA").line(core::format_local(now, "%d/%m/%Y %H:%M:%S"));
    out.hr("=").left();
    out.line("Test des accents :").line("  é è ê à â ô ç ù û î ï");
    out.line("Largeur : " + std::to_string(config.width) + " mm (" + std::to_string(cols) + " cols)");
    out.line("Codepage : " + std::to_string(config.codepage)).line("Transport : " + config.kind);
    if (config.target)
        out.line("Cible : " + *config.target);
    // Text does not show a weak print head, whose thin glyphs only get paler; a solid band shows it as a light streak.
    out.hr("=").left().line("Mire de densite (noire et UNIE) :").image_raster(solid_band(config.pixels_width()));
    out.line("Demi-teinte (grise et reguliere) :").image_raster(half_tone_band(config.pixels_width()));
    // The ruler is followed by exactly cols '#' characters. If the configured column count is too
    // large, this line spills onto a second line.
    out.line("Regle des colonnes :").line(column_ruler(cols)).line(std::string(static_cast<std::size_t>(cols), '#'));
    out.wrap("^ cette ligne fait " + std::to_string(cols)
        + " caracteres : elle doit tenir sur UNE ligne, sans reste a la ligne suivante.");
    out.hr("=").center().bold().line("OK").bold(false).line("Configuration valide").feed(2);
    // The ticket is cut after two blank lines fed at the end, and the bytes are returned for
    // sending.
    return out.cut().bytes();
}

} // namespace documents
