/*
 * Checks the PDF label sheet built from a list of components by reading the words and their boxes
 * back out of the generated document, or rasterizing its first page, and mapping each position
 * back onto the label grid. Positions are converted from PDF points to millimetres and compared
 * with the sheet's published layout constants, so the tests follow those constants rather than
 * fixed coordinates. The tests cover order and copies, the QR symbol on each label, paging at 32
 * labels, text truncation and price formatting, the empty sheet, the embedded fonts and the cap on
 * the label count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/label_sheet.h"
#include "documents/qr_code.h"
#include "records/component.h"
#include "support/pdf_text.h"

using support::GreyPage;
using support::Word;
using support::pdf_words;
using support::render_first_page;

using ::testing::HasSubstr;
using ::testing::Not;

namespace label_sheet = documents::label_sheet;
using records::Component;

namespace {

// PDF coordinates are in points, 72 to the inch, and an inch is 25.4 mm, so one millimetre is
// about 2.835 points.
constexpr double POINTS_PER_MM = 72.0 / 25.4;

// Builds a component with only the three fields the labels print set; every other field keeps its
// default.
Component item(std::string reference, std::string name, double unit_price)
{
    Component component;
    component.reference = std::move(reference);
    component.name = std::move(name);
    component.unit_price = unit_price;
    return component;
}

// Returns the first word on the given page whose text matches exactly, or null when none does;
// pages count from zero.
const support::Word* find_word(const std::vector<support::Word>& all, std::string_view text, int page = 0)
{
    for (const support::Word& word : all)
        if (word.page == page && word.text == text)
            return &word;
    return nullptr;
}

/// The slot (0 to 31) of the cell holding the point.
int slot_at(double x, double y)
{
    // Converts to millimetres, removes the margin and divides by the cell size, so a point 1.5
    // cell widths right of the margin falls in column 1. The cast truncates toward zero, so a
    // point less than one cell into the margin also maps to column 0, and nothing clamps the
    // result to the grid.
    const int column = static_cast<int>((x / POINTS_PER_MM - label_sheet::MARGIN_MM) / label_sheet::CELL_WIDTH_MM);
    const int row = static_cast<int>((y / POINTS_PER_MM - label_sheet::MARGIN_MM) / label_sheet::CELL_HEIGHT_MM);
    // Slots run left to right, then top to bottom, COLS to a row.
    return row * label_sheet::COLS + column;
}

} // namespace

TEST(LabelSheet, PutsTheItemsInTheGivenOrderWithTheirCopies)
{
    const std::vector<Component> items = {item("ECR-IP11", "Ecran iPhone 11", 45000), item("BAT-A52", "Batterie A52", 12000)};
    // With twelve copies each, filling slots in order gives the first item slots 0 to 11 and the
    // second slots 12 to 23. The row bounds below hold together only with four columns.
    const std::vector<Word> all = pdf_words(label_sheet::build_label_sheet(items, 12));
    int first_item = 0;
    int second_item = 0;
    for (const Word& word : all) {
        if (word.text != "ECR-IP11" && word.text != "BAT-A52")
            continue;
        // Only the row is checked, so any column within those rows passes.
        const int row = slot_at(word.centre_x(), word.centre_y()) / label_sheet::COLS;
        if (word.text == "ECR-IP11") {
            ++first_item;
            EXPECT_LE(row, 2) << "the first item fills rows 1 to 3";
        } else {
            ++second_item;
            EXPECT_GE(row, 3);
            EXPECT_LE(row, 5) << "the second item fills rows 4 to 6";
        }
    }
    EXPECT_EQ(first_item, 12);
    EXPECT_EQ(second_item, 12);

    // No copy count is given, so the default must yield one label per item here. REF-7 landing
    // before REF-3 shows that the sheet keeps list order instead of sorting by reference or price.
    const std::vector<Word> ordered = pdf_words(label_sheet::build_label_sheet(std::vector<Component>{
        item("REF-7", "Sept", 7), item("REF-3", "Trois", 3)}));
    ASSERT_TRUE(find_word(ordered, "REF-7") && find_word(ordered, "REF-3"));
    EXPECT_EQ(slot_at(find_word(ordered, "REF-7")->centre_x(), find_word(ordered, "REF-7")->centre_y()), 0);
    EXPECT_EQ(slot_at(find_word(ordered, "REF-3")->centre_x(), find_word(ordered, "REF-3")->centre_y()), 1);
}

TEST(LabelSheet, QrCodeOfEachLabelHoldsItsReference)
{
    const std::vector<Component> items = {item("ECR-IP11", "Ecran iPhone 11", 45000), item("BAT-A52-ORIGINE-2024", "Batterie", 1)};
    const GreyPage page = render_first_page(label_sheet::build_label_sheet(items), 300);
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        SCOPED_TRACE(items[slot].reference);
        const std::optional<documents::QrCode> code = documents::encode_qr(items[slot].reference);
        ASSERT_TRUE(code);
        // The symbol spans the QR side together with a quiet zone of two modules on each side,
        // hence size + 4 modules. For example, a 21-module code gives a module of QR_SIDE_MM / 25.
        const double module = label_sheet::QR_SIDE_MM / (code->size + 4);
        // The QR is centred horizontally in its cell. Using the slot as the column works because
        // both items sit in the first row.
        const double left = label_sheet::MARGIN_MM + slot * label_sheet::CELL_WIDTH_MM +
            (label_sheet::CELL_WIDTH_MM - label_sheet::QR_SIDE_MM) / 2;
        const double top = label_sheet::MARGIN_MM + label_sheet::QR_TOP_MM;
        int differences = 0;
        // Walks from two modules before the symbol to two modules after it, so the quiet zone must
        // render light as well.
        for (int y = -2; y < code->size + 2; ++y)
            for (int x = -2; x < code->size + 2; ++x) {
                const bool dark = x >= 0 && y >= 0 && x < code->size && y < code->size && code->dark(x, y);
                // Samples the centre of each module: two quiet modules plus half a module give the
                // 2.5 offset, and the position in millimetres is turned into points to read the
                // 300 dpi render.
                const double centre_x = (left + (x + 2.5) * module) * POINTS_PER_MM;
                const double centre_y = (top + (y + 2.5) * module) * POINTS_PER_MM;
                differences += page.dark_at(centre_x, centre_y) != dark;
            }
        EXPECT_EQ(differences, 0) << "every module and the quiet zone as the symbol of the reference";
    }
}

TEST(LabelSheet, StartsANewPageEvery32Labels)
{
    std::vector<Component> items;
    for (int i = 1; i <= 33; ++i)
        items.push_back(item("REF-" + std::to_string(i), "Article " + std::to_string(i), 1000));
    const std::string pdf = label_sheet::build_label_sheet(items);
    const std::vector<std::string> pages = support::pdf_page_texts(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_THAT(pages[0], HasSubstr("REF-32"));
    EXPECT_THAT(pages[0], Not(HasSubstr("REF-33")));
    const std::vector<Word> all = pdf_words(pdf);
    const Word* last = find_word(all, "REF-33", 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(slot_at(last->centre_x(), last->centre_y()), 0) << "alone in the top-left cell";
}

TEST(LabelSheet, WritesReferenceNameAndPrice)
{
    struct Case {
        const char* name;
        Component component;
        std::vector<std::string> lines;
    };
    // The name keeps 28 characters and the reference 22; one more and the text is cut to 27 or 21
    // characters with a trailing dot. Prices group thousands with spaces, and both 12499.5 giving
    // 12 500 and 2.5 giving 2 fit rounding halves to the even neighbour.
    const Case cases[] = {
        {"name of 29 characters", item("NAP-1", "Nappe de charge USB-C Galaxy5", 12499.5),
            {"NAP-1", "Nappe de charge USB-C Galax.", "12 500 XOF"}},
        {"reference of 23 characters", item("ABCDEFGHIJKLMNOPQRSTUVW", "Vitre", 2.5), {"ABCDEFGHIJKLMNOPQRSTU.", "Vitre", "2 XOF"}},
        {"limits kept", item("ABCDEFGHIJKLMNOPQRSTUV", "Connecteur de charge Tecno X", 1000000),
            {"ABCDEFGHIJKLMNOPQRSTUV", "Connecteur de charge Tecno X", "1 000 000 XOF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> pages =
            support::pdf_page_texts(label_sheet::build_label_sheet(std::vector<Component>{c.component}, 1, "XOF"));
        ASSERT_EQ(pages.size(), 1u);
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "\n";
        std::string found;
        // Collects each newline-terminated line of the page text with its leading spaces removed
        // and skips blank ones; text after the last newline is not collected.
        for (std::size_t start = 0, end; (end = pages[0].find('\n', start)) != std::string::npos; start = end + 1)
            if (const std::string line = pages[0].substr(start, end - start); line.find_first_not_of(' ') != std::string::npos)
                found += line.substr(line.find_first_not_of(' ')) + "\n";
        EXPECT_EQ(found, expected);
    }
}

TEST(LabelSheet, KeepsEveryLineInsideItsOwnCell)
{
    std::vector<Component> items;
    for (int i = 0; i < 32; ++i)
        items.push_back(item("WWWWWWWWWWWWWWWWWWWWW" + std::to_string(i % 10), "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 9999999.0));
    const std::vector<Word> all = pdf_words(label_sheet::build_label_sheet(items, 1, "FCFA"));
    ASSERT_GE(all.size(), 32u * 3) << "reference, name and price on each label";
    for (const Word& word : all) {
        SCOPED_TRACE(word.text);
        // The cell is found from the word's centre, so a word that spills over is caught by its
        // box edges below.
        const int slot = slot_at(word.centre_x(), word.centre_y());
        const double left = (label_sheet::MARGIN_MM + (slot % label_sheet::COLS) * label_sheet::CELL_WIDTH_MM) * POINTS_PER_MM;
        const double top = (label_sheet::MARGIN_MM + (slot / label_sheet::COLS) * label_sheet::CELL_HEIGHT_MM) * POINTS_PER_MM;
        EXPECT_GE(word.x_min, left);
        EXPECT_LE(word.x_max, left + label_sheet::CELL_WIDTH_MM * POINTS_PER_MM);
        EXPECT_GE(word.y_min, top);
        EXPECT_LE(word.y_max, top + label_sheet::CELL_HEIGHT_MM * POINTS_PER_MM);
    }
}

TEST(LabelSheet, EmptyListGivesOnePageWithTheMessage)
{
    const std::string pdf = label_sheet::build_label_sheet(std::vector<Component>{});
    const std::vector<std::string> pages = support::pdf_page_texts(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(pages[0], HasSubstr("Aucun composant a etiqueter"));
    const std::vector<Word> all = pdf_words(pdf);
    // The message is four words. The centre of their span should sit within a point of the middle
    // of a 210 mm wide page, and the first word's lower edge within four points of the middle of
    // its 297 mm height.
    ASSERT_EQ(all.size(), 4u);
    const double centre = (all.front().x_min + all.back().x_max) / 2;
    EXPECT_NEAR(centre, 210 * POINTS_PER_MM / 2, 1.0);
    EXPECT_NEAR(all.front().y_max, 297 * POINTS_PER_MM / 2, 4.0);
}

TEST(LabelSheet, UsesTheHelveticaFacesOfTheUrwFonts)
{
    // Lists the fonts embedded in the generated PDF with an external tool and looks for the bold
    // and regular sans faces by name.
    const std::string fonts = support::run_on_pdf(
        "pdffonts", label_sheet::build_label_sheet(std::vector<Component>{item("R", "N", 1)}), "");
    EXPECT_THAT(fonts, HasSubstr("NimbusSans-Bold")) << fonts;
    EXPECT_THAT(fonts, HasSubstr("NimbusSans-Regular")) << fonts;
}

TEST(LabelSheet, RefusesMoreThan5000Labels)
{
    struct Case {
        std::size_t items;
        std::int64_t copies;
        bool ok;
    };
    // Items times copies may reach 5 000, and zero copies passes. 5001 items fails even with
    // negative copies, and two items with the largest int64 copy count must still be refused,
    // while zero items passes with any copy count.
    const Case cases[] = {
        {5000, 1, true},
        {5001, 1, false},
        {2500, 2, true},
        {2501, 2, false},
        {1, 5000, true},
        {1, 5001, false},
        {5000, 0, true},
        {5001, -3, false},
        {2, std::numeric_limits<std::int64_t>::max(), false},
        {0, std::numeric_limits<std::int64_t>::max(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " x " + std::to_string(c.copies));
        // A refusal carries one fixed message and a success carries an empty one.
        const core::Outcome<> outcome = label_sheet::check_label_count(c.items, c.copies);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.message,
            c.ok ? "" : "Trop d'étiquettes demandées : 5 000 au plus par planche (composants × copies).");
    }
    const std::vector<Component> items(2, item("R", "N", 1));
    // 2 × 2501 = 5002 labels, and here the builder throws rather than returning an outcome.
    EXPECT_THROW(label_sheet::build_label_sheet(items, 2501), std::length_error);
}
