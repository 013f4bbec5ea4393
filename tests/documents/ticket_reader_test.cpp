#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "documents/mono_image.h"
#include "documents/printer_config.h"
#include "documents/ticket_builder.h"
#include "documents/ticket_preview.h"
#include "documents/ticket_reader.h"

using documents::Align;
using documents::PrinterConfig;
using documents::ReadTicket;
using documents::TicketBuilder;

namespace {

PrinterConfig narrow_paper()
{
    PrinterConfig config;
    config.width = 58;
    return config;
}

/// A short receipt using every kind of item the reader knows.
std::string sample_ticket(const PrinterConfig& config)
{
    documents::MonoImage band(config.pixels_width(), 26);
    band.fill(0, 0, band.width(), band.height());
    TicketBuilder builder(config);
    builder.center().bold().double_size().line("REÇU").normal().bold(false);
    builder.line("Boutique Étoile").left().hr("=");
    builder.underline().line("Réf: ORV-AB12").underline(false);
    builder.kv("Total", "12 500 €");
    builder.right().line("à droite").left();
    builder.image_raster(band);
    builder.cut();
    return builder.bytes();
}

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

struct PngReader {
    std::string_view data;
    std::size_t at = 0;
};

cairo_status_t read_png_chunk(void* closure, unsigned char* out, unsigned int length)
{
    auto* reader = static_cast<PngReader*>(closure);
    if (reader->data.size() - reader->at < length)
        return CAIRO_STATUS_READ_ERROR;
    reader->data.copy(reinterpret_cast<char*>(out), length, reader->at);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<cairo_surface_t, SurfaceRelease> decode_png(std::string_view png)
{
    PngReader reader{.data = png};
    return std::unique_ptr<cairo_surface_t, SurfaceRelease>(
        cairo_image_surface_create_from_png_stream(read_png_chunk, &reader));
}

int dark_pixels(cairo_surface_t* surface, int from_y, int to_y)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int dark = 0;
    for (int y = from_y; y < to_y; ++y)
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
            if ((reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFF) < 0x80)
                ++dark;
    return dark;
}

} // namespace

TEST(TicketReader, ReadsLinesWithTheirAlignmentAndEmphasis)
{
    const ReadTicket ticket = documents::read_ticket(sample_ticket(narrow_paper()));
    EXPECT_TRUE(ticket.fully_understood());
    EXPECT_EQ(ticket.resets, 1);
    EXPECT_EQ(ticket.codepage, 19);

    const documents::TicketLine* title = ticket.find_line("REÇU");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->align, Align::Center);
    EXPECT_TRUE(title->bold);
    EXPECT_EQ(title->width_factor, 2);
    EXPECT_EQ(title->height_factor, 2);

    const documents::TicketLine* shop = ticket.find_line("Boutique Étoile");
    ASSERT_NE(shop, nullptr);
    EXPECT_FALSE(shop->bold);
    EXPECT_EQ(shop->width_factor, 1);
    EXPECT_EQ(shop->align, Align::Center);

    EXPECT_TRUE(ticket.find_line("ORV-AB12")->underline);
    EXPECT_EQ(ticket.find_line("Total")->text, "Total " + std::string(17, '.') + " 12 500 €");
    EXPECT_EQ(ticket.find_line("à droite")->align, Align::Right);
    EXPECT_EQ(ticket.find_line("====")->align, Align::Left);
}

TEST(TicketReader, ReadsImagesFeedsAndCuts)
{
    const ReadTicket ticket = documents::read_ticket(sample_ticket(narrow_paper()));
    const std::vector<documents::TicketImage> images = ticket.images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].image.width(), 384);
    EXPECT_EQ(images[0].image.height(), 26);
    EXPECT_TRUE(images[0].image.black(383, 25));

    ASSERT_GE(ticket.items.size(), 2u);
    const auto* feed = std::get_if<documents::TicketFeed>(&ticket.items[ticket.items.size() - 2]);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->lines, TicketBuilder::LIGNES_AVANT_COUPE);
    const auto* cut = std::get_if<documents::TicketCut>(&ticket.items.back());
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->partial);
}

TEST(TicketReader, DecodesTextInTheSelectedCodePage)
{
    struct Case {
        int codepage;
        const char* text;
    };
    const Case cases[] = {{0, "Café"}, {16, "Café 5 €"}, {18, "Čaj"}, {19, "Café 5 €"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage);
        PrinterConfig config;
        config.codepage = c.codepage;
        TicketBuilder builder(config);
        builder.line(c.text);
        EXPECT_EQ(documents::read_ticket(builder.bytes()).texts(), std::vector<std::string>{c.text});
    }
}

TEST(TicketReader, ReportsWhatItDoesNotKnow)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"line spacing command", std::string("\x1b\x33\x20" "abc\n", 7), {"abc"}},
        {"raster cut short", std::string("\x1d\x76\x30\x00\x02\x00\x05\x00\xff", 9), {}},
        {"command cut short", std::string("ok\x1b", 3), {"ok"}},
        {"stray control byte", std::string("a\x07" "b\n", 4), {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadTicket ticket = documents::read_ticket(c.bytes);
        EXPECT_FALSE(ticket.fully_understood());
        EXPECT_EQ(ticket.texts(), c.texts);
    }
}

TEST(TicketPreview, ShowsTheTicketAsMonospaceText)
{
    const std::string text = documents::preview_text(documents::read_ticket(sample_ticket(narrow_paper())), 32);
    const std::string expected = std::string(12, ' ') + "R E Ç U\n" + std::string(8, ' ') + "Boutique Étoile\n" +
        std::string(32, '=') + "\n" + "Réf: ORV-AB12\n" + "Total " + std::string(17, '.') + " 12 500 €\n" +
        std::string(24, ' ') + "à droite\n" + std::string(9, ' ') + "[image 384×26]\n" + "\n" + std::string(6, '\n') +
        "✂" + std::string(31, '-') + "\n";
    EXPECT_EQ(text, expected);
}

TEST(TicketPreview, ContinuesOverlongLinesAsThePrinterDoes)
{
    TicketBuilder builder(PrinterConfig{});
    builder.double_size().kv("TOTAL", "25 000 FCFA");
    const std::string text = documents::preview_text(documents::read_ticket(builder.bytes()), 48);
    EXPECT_EQ(text, "T O T A L   . . . . . . . . . . . . . . . . . .\n"
                    ". . . . . . . . . . . .   2 5   0 0 0   F C F A\n");
}

TEST(TicketPreview, DrawsTheTicketAtThePrintableWidth)
{
    for (const PrinterConfig& config : {narrow_paper(), PrinterConfig{}}) {
        SCOPED_TRACE(config.width);
        const std::string png = documents::preview_png(documents::read_ticket(sample_ticket(config)), config);
        ASSERT_TRUE(png.starts_with("\x89PNG"));
        const auto surface = decode_png(png);
        ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(surface.get()), config.pixels_width());
        const int height = cairo_image_surface_get_height(surface.get());
        EXPECT_GT(height, 26 + 10 * 30);
        EXPECT_GT(dark_pixels(surface.get(), 0, 60), 100) << "the double-size title is drawn";
    }
}
