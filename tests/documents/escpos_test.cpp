#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "documents/escpos.h"
#include "documents/mono_image.h"
#include "documents/printer_config.h"
#include "documents/qr_code.h"
#include "documents/text_encoding.h"
#include "documents/ticket_builder.h"
#include "documents/ticket_reader.h"
#include "records/boutique.h"

using documents::Align;
using documents::Cut;
using documents::Leader;
using documents::MonoImage;
using documents::PrinterConfig;
using documents::TextEncoding;
using documents::TicketBuilder;

namespace {

/// What the builder appended after the ticket's opening commands.
std::string appended(const TicketBuilder& builder)
{
    const std::string opening = TicketBuilder(builder.config()).bytes();
    return core::to_hex(std::string_view(builder.bytes()).substr(opening.size()));
}

/// True when the image read back shows the expected dots, its padding to whole bytes white.
bool same_dots(const MonoImage& read, const MonoImage& expected)
{
    if (read.height() != expected.height() || read.width() != (expected.width() + 7) / 8 * 8)
        return false;
    for (int y = 0; y < read.height(); ++y)
        for (int x = 0; x < read.width(); ++x)
            if (read.black(x, y) != (x < expected.width() && expected.black(x, y)))
                return false;
    return true;
}

PrinterConfig config_with_cols(int cols)
{
    PrinterConfig config;
    config.cols_override = cols;
    return config;
}

} // namespace

TEST(PrinterConfig, DerivesColumnsAndDotsFromWidth)
{
    struct Case {
        int width;
        std::optional<int> cols_override;
        int cols, dots;
    };
    const Case cases[] = {
        {58, std::nullopt, 32, 384},
        {80, std::nullopt, 48, 576},
        {80, 42, 42, 576},
        {58, 0, 32, 384},
        {80, -4, 48, 576},
        {57, std::nullopt, 32, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " mm");
        PrinterConfig config;
        config.width = c.width;
        config.cols_override = c.cols_override;
        EXPECT_EQ(config.cols(), c.cols);
        EXPECT_EQ(config.pixels_width(), c.dots);
    }
}

TEST(PrinterConfig, ReadsTheShopsPrinterSettings)
{
    const PrinterConfig without_shop = documents::config_from_boutique(nullptr);
    EXPECT_EQ(without_shop.kind, "file");
    EXPECT_EQ(without_shop.width, 80);
    EXPECT_EQ(without_shop.codepage, 19);
    EXPECT_FALSE(without_shop.target);

    records::Boutique shop;
    shop.printer_kind = "";
    shop.printer_target = "";
    shop.printer_width = 0;
    shop.printer_codepage = 0;
    const PrinterConfig empty_fields = documents::config_from_boutique(&shop);
    EXPECT_EQ(empty_fields.kind, "file");
    EXPECT_FALSE(empty_fields.target);
    EXPECT_EQ(empty_fields.width, 80);
    EXPECT_EQ(empty_fields.codepage, 19) << "table 0 is never selected from a shop";

    shop.printer_kind = "network";
    shop.printer_target = "192.168.1.50:9100";
    shop.printer_width = 58;
    shop.printer_codepage = 16;
    shop.printer_cols = 42;
    shop.printer_footer = "Merci";
    shop.printer_bridge_url = "http://127.0.0.1:7799";
    const PrinterConfig set = documents::config_from_boutique(&shop);
    EXPECT_EQ(set.kind, "network");
    EXPECT_EQ(set.target, "192.168.1.50:9100");
    EXPECT_EQ(set.width, 58);
    EXPECT_EQ(set.cols(), 42);
    EXPECT_EQ(set.encoding(), TextEncoding::Cp1252);
    EXPECT_EQ(set.footer, "Merci");
    EXPECT_EQ(set.bridge_url, "http://127.0.0.1:7799");
}

TEST(TicketBuilder, OpensWithResetCodePageAndFrenchCharacterSet)
{
    struct Case {
        int codepage;
        const char* opening;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {0, "1b401b74001b5201", TextEncoding::Cp437},
        {16, "1b401b74101b5201", TextEncoding::Cp1252},
        {17, "1b401b74111b5201", TextEncoding::Cp850},
        {18, "1b401b74121b5201", TextEncoding::Cp852},
        {19, "1b401b74131b5201", TextEncoding::Cp858},
        {20, "1b401b74141b5201", TextEncoding::Cp858},
        {300, "1b401b74ff1b5201", TextEncoding::Cp858},
        {-2, "1b401b74001b5201", TextEncoding::Cp858},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage);
        PrinterConfig config;
        config.codepage = c.codepage;
        EXPECT_EQ(core::to_hex(TicketBuilder(config).bytes()), c.opening);
        EXPECT_EQ(config.encoding(), c.encoding);
    }
}

TEST(EncodeText, UsesTheCodePageOrFallsBackToPlainAscii)
{
    struct Case {
        const char* name;
        std::string text;
        TextEncoding encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {"e acute in CP858", "é", TextEncoding::Cp858, "\x82"},
        {"euro in CP858", "€", TextEncoding::Cp858, "\xd5"},
        {"French sentence", "Reçu à 5 €", TextEncoding::Cp858, "Re\x87u \x85 5 \xd5"},
        {"one sign outside the page strips every accent", "é✓ à", TextEncoding::Cp858, "e? a"},
        {"euro outside CP437", "5 €", TextEncoding::Cp437, "5 ?"},
        {"e acute in Windows-1252", "é", TextEncoding::Cp1252, "\xe9"},
        {"c caron in CP852", "č", TextEncoding::Cp852, "\x9f"},
        {"compatibility forms decompose", "ﬁn² ✓", TextEncoding::Cp858, "fin2 ?"},
        {"invalid UTF-8 byte", "\xff" "é", TextEncoding::Cp858, "?e"},
        {"empty text", "", TextEncoding::Cp858, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::to_hex(documents::encode_text(c.text, c.encoding)), core::to_hex(c.bytes));
    }
}

TEST(TicketBuilder, AppendsTheCommandsOfEachOperation)
{
    struct Case {
        const char* name;
        void (*operation)(TicketBuilder&);
        const char* bytes;
    };
    const Case cases[] = {
        {"feed clamps above", [](TicketBuilder& b) { b.feed(300); }, "1b64ff"},
        {"feed clamps below", [](TicketBuilder& b) { b.feed(-1); }, "1b6400"},
        {"full cut", [](TicketBuilder& b) { b.cut(); }, "1b64061d5600"},
        {"partial cut", [](TicketBuilder& b) { b.cut(Cut::Partial); }, "1b64061d5601"},
        {"styles", [](TicketBuilder& b) { b.bold().underline().double_size().tall().normal().underline(false).bold(false); },
            "1b45011b2d011d21111d21011d21001b2d001b4500"},
        {"alignments", [](TicketBuilder& b) { b.center().right().left(); }, "1b61011b61021b6100"},
        {"newlines", [](TicketBuilder& b) { b.newline(3).newline(0); }, "0a0a0a"},
        {"empty line", [](TicketBuilder& b) { b.line(); }, "0a"},
        {"text in the code page", [](TicketBuilder& b) { b.text("é"); }, "82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketBuilder builder(PrinterConfig{});
        c.operation(builder);
        EXPECT_EQ(appended(builder), c.bytes);
    }
}

TEST(TicketBuilder, RuleSpansTheColumns)
{
    PrinterConfig narrow;
    narrow.width = 58;
    TicketBuilder builder(narrow);
    builder.hr().hr("=");
    EXPECT_EQ(documents::read_ticket(builder.bytes()).texts(),
        (std::vector<std::string>{std::string(32, '-'), std::string(32, '=')}));
}

TEST(TicketBuilder, TwoColumnsFillTheGapOrFold)
{
    struct Case {
        const char* name;
        std::string left, right;
        Leader leader;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"leader dots", "Total", "12 500 FCFA", Leader::Dots, {"Total " + std::string(30, '.') + " 12 500 FCFA"}},
        {"gap of five is spaces", std::string(20, 'a'), std::string(23, 'b'), Leader::Dots,
            {std::string(20, 'a') + "     " + std::string(23, 'b')}},
        {"gap of six takes dots", std::string(20, 'a'), std::string(22, 'b'), Leader::Dots,
            {std::string(20, 'a') + " .... " + std::string(22, 'b')}},
        {"spaces when asked", "Remise", "500", Leader::Spaces, {"Remise" + std::string(39, ' ') + "500"}},
        {"exactly one space", std::string(30, 'a'), std::string(17, 'b'), Leader::Dots,
            {std::string(30, 'a') + " " + std::string(17, 'b')}},
        {"accents count as one character", "Réparation", "1 000", Leader::Dots,
            {"Réparation " + std::string(31, '.') + " 1 000"}},
        {"too long folds", std::string(30, 'a'), std::string(18, 'b'), Leader::Dots,
            {std::string(30, 'a'), std::string(18, 'b')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketBuilder builder(config_with_cols(48));
        builder.two_col(c.left, c.right, c.leader);
        const documents::ReadTicket ticket = documents::read_ticket(builder.bytes());
        EXPECT_EQ(ticket.texts(), c.lines);
        for (const std::string& line : ticket.texts())
            EXPECT_LE(core::utf8_length(line), 48u);
    }
}

TEST(TicketBuilder, FoldedPairPutsTheRightTextRightAlignedAndLeavesLeftAlignment)
{
    TicketBuilder builder(config_with_cols(32));
    builder.center().two_col("Une désignation bien trop longue", "12 000 FCFA");
    const std::vector<documents::TicketLine> lines = documents::read_ticket(builder.bytes()).lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "12 000 FCFA");
    EXPECT_EQ(lines[1].align, Align::Right);
    EXPECT_TRUE(builder.bytes().ends_with(documents::escpos::ALIGN_LEFT));
}

TEST(TicketBuilder, TwoColumnsMeasureNormalColumnsInDoubleSize)
{
    TicketBuilder builder(config_with_cols(48));
    builder.double_size().kv("TOTAL", "25 000 FCFA");
    const documents::TicketLine line = documents::read_ticket(builder.bytes()).lines().at(0);
    EXPECT_EQ(core::utf8_length(line.text), 48u);
    EXPECT_EQ(line.width_factor, 2);
}

TEST(TicketBuilder, WrapsLongWordsAndDropsBlanks)
{
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"long word cut in pieces", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"empty text is one empty line", "", 4, {""}},
        {"blanks give no line", "  \n\t ", 4, {}},
        {"greedy words", "un deux trois quatre", 8, {"un deux", "trois", "quatre"}},
        {"line breaks are blanks", "Écran\ncassé   net", 32, {"Écran cassé net"}},
        {"long word after a short one", "ab cdefghij", 4, {"ab", "cdef", "ghij"}},
        {"accented word counted in characters", "éééééé", 4, {"éééé", "éé"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(documents::wrap_lines(c.text, c.width), c.lines);
    }
    TicketBuilder builder(config_with_cols(4));
    builder.wrap("abcdefghij").wrap("   ").wrap("");
    EXPECT_EQ(documents::read_ticket(builder.bytes()).texts(), (std::vector<std::string>{"abcd", "efgh", "ij", ""}));
}

TEST(TicketBuilder, RasterImagePacksRowsAsInTheWorkedExample)
{
    MonoImage image(576, 100);
    image.set_black(0, 0);
    image.set_black(9, 0);
    image.set_black(575, 99);
    TicketBuilder builder(PrinterConfig{});
    builder.image_raster(image);
    const std::string bytes = appended(builder);
    const std::string head = "1b6101" "1d763000" "4800" "6400";
    ASSERT_EQ(bytes.size(), (3 + 8 + 7200 + 3 + 1) * 2);
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_EQ(bytes.substr(head.size(), 4), "8040") << "pixel 0 in the high bit of byte 0, pixel 9 in bit 6 of byte 1";
    EXPECT_EQ(bytes.substr(head.size() + 7199 * 2, 2), "01") << "the last dot in the low bit of the last byte";
    EXPECT_TRUE(bytes.ends_with("1b61000a"));
}

TEST(TicketBuilder, RasterImageLeavesUnusedLowBitsWhite)
{
    MonoImage image(10, 1);
    image.fill(0, 0, 10, 1);
    EXPECT_EQ(core::to_hex(documents::pack_rows(image)), "ffc0");
}

TEST(TicketBuilder, WideImagesAreScaledToThePrintableWidth)
{
    struct Case {
        int paper, width, height, scaled_width, scaled_height;
    };
    const Case cases[] = {
        {80, 1152, 10, 576, 5},
        {58, 768, 300, 384, 150},
        {80, 1000, 1, 576, 1},
        {80, 200, 30, 200, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PrinterConfig config;
        config.width = c.paper;
        MonoImage image(c.width, c.height);
        image.fill(0, 0, c.width / 2, c.height);  // the left half black
        TicketBuilder builder(config);
        builder.image_raster(image);
        const std::vector<documents::TicketImage> images = documents::read_ticket(builder.bytes()).images();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].align, Align::Center);
        EXPECT_EQ(images[0].image.width(), (c.scaled_width + 7) / 8 * 8);
        EXPECT_EQ(images[0].image.height(), c.scaled_height);
        EXPECT_TRUE(images[0].image.black(0, 0));
        EXPECT_FALSE(images[0].image.black(c.scaled_width - 1, c.scaled_height - 1));
    }
}

TEST(TicketBuilder, QrCodeIsACentredRasterImage)
{
    TicketBuilder builder(PrinterConfig{});
    builder.qr("ORV-AB12", 4);
    const std::vector<documents::TicketImage> images = documents::read_ticket(builder.bytes()).images();
    ASSERT_EQ(images.size(), 1u);
    const std::optional<documents::QrCode> code = documents::encode_qr("ORV-AB12");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size, 21) << "the smallest version holds a reference";
    const MonoImage expected = documents::qr_image(*code, 4, 2);
    EXPECT_EQ(expected.width(), (21 + 4) * 4);
    EXPECT_TRUE(same_dots(images[0].image, expected));
    EXPECT_TRUE(builder.bytes().ends_with(std::string(documents::escpos::ALIGN_LEFT) + "\n"));
}

TEST(TicketBuilder, QrCodeTooLongForAnySymbolIsLeftOut)
{
    TicketBuilder builder(PrinterConfig{});
    builder.qr(std::string(3000, 'x'));
    EXPECT_EQ(appended(builder), "");
}
