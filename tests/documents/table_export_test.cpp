/*
 * Writes small tables with the CSV and XLSX writers from table_export and inspects what lands on
 * disk. The CSV file is compared byte for byte, and the XLSX parts are unpacked and searched for
 * cell, column and style markup. Each writer takes header() once, then row() calls of typed cells
 * built by text, amount, integer and moment, then finish().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "documents/table_export.h"
#include "support/pdf_text.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;
namespace out = documents::table_export;

namespace {

std::string read_all(const std::filesystem::path& file)
{
    return support::read_file(file);
}

/// A part of the spreadsheet, which is a zip of XML files.
std::string xlsx_part(const std::filesystem::path& file, const std::string& part)
{
    // Runs "unzip -p" on the file with the part name appended, which gives that part's XML as
    // text.
    return support::run_on_pdf("unzip -p", read_all(file), " " + part);
}

} // namespace

TEST(TableExport, CsvOpensInAFrenchSpreadsheetProgramAndNeverRunsAFormula)
{
    const support::TempDir folder;
    const std::filesystem::path file = folder / "t.csv";
    auto writer = out::csv_writer(file);
    writer->header({"Nom", "Montant", "Quantité", "Date"});
    writer->row({out::text("Koné; Fils"), out::amount(250), out::integer(-3), out::moment("2026-03-05 14:07:09.123456")});
    writer->row({out::text("dit \"le grand\"\nsuite"), out::amount(7499.5), out::integer(12), out::moment("")});
    writer->row({out::text("=HYPERLINK(\"x\")"), out::amount(-500), out::integer(0), out::moment("")});
    writer->row({out::text("+2250707"), out::amount(0), out::integer(1), out::moment("")});
    writer->finish();
    // The file starts with a UTF-8 byte order mark, separates fields with semicolons and ends each
    // row with CRLF. Amounts keep at least one decimal, moments drop seconds and fractions, and an
    // empty moment leaves an empty field. Texts starting with "=" or "+" get a leading apostrophe.
    // Fields with a semicolon, quote or newline are then quoted with inner quotes doubled, and
    // their newline stays bare.
    EXPECT_EQ(read_all(file),
        "\xEF\xBB\xBF"
        "Nom;Montant;Quantité;Date\r\n"
        "\"Koné; Fils\";250.0;-3;2026-03-05 14:07\r\n"
        "\"dit \"\"le grand\"\"\nsuite\";7499.5;12;\r\n"
        "\"'=HYPERLINK(\"\"x\"\")\";-500.0;0;\r\n"
        "'+2250707;0.0;1;\r\n");
}

TEST(TableExport, SpreadsheetKeepsNumbersDatesAndTextsWithFittedColumns)
{
    const support::TempDir folder;
    const std::filesystem::path file = folder / "t.xlsx";
    auto writer = out::xlsx_writer(file, "repairs", folder.path());
    writer->header({"Référence", "Problème", "Coût", "Reçu le"});
    writer->row({out::text("ORV-K2Q7"), out::text(std::string(80, 'p')), out::amount(15000.5),
        out::moment("2026-03-05 14:07:00.000000")});
    writer->row({out::text("=1+1"), out::text(""), out::amount(-2), out::moment("")});
    writer->finish();

    const std::string sheet = xlsx_part(file, "xl/worksheets/sheet1.xml");
    // Widths: the longest value plus 2, at most 50; a date is as wide as "2026-03-05 14:07".
    EXPECT_THAT(sheet, HasSubstr(R"(<col min="1" max="1" width="11.7109375")")) << sheet;  // "Référence" and "ORV-K2Q7": 9 + 2
    EXPECT_THAT(sheet, HasSubstr(R"(<col min="2" max="2" width="50.7109375")"));
    EXPECT_THAT(sheet, HasSubstr(R"(<c r="C2"><v>15000.5</v>)"));
    // 14:07 is 847 of the 1440 minutes in a day, which gives the .588194444 fraction after the day
    // count.
    EXPECT_THAT(sheet, HasSubstr(R"(<c r="D2" s="2"><v>46086.588194444)"));  // a date: days since 1900
    // Text that starts with "=" is stored as an inline string, and no cell anywhere in the sheet
    // carries a formula element.
    EXPECT_THAT(sheet, HasSubstr(R"(<c r="A3" t="inlineStr"><is><t>=1+1</t></is></c>)")) << "a text, not a formula";
    EXPECT_THAT(sheet, Not(HasSubstr("<f>")));
    EXPECT_THAT(sheet, Not(HasSubstr(R"(r="B3")"))) << "an empty text leaves the cell empty";
    const std::string styles = xlsx_part(file, "xl/styles.xml");
    // The styles part carries this colour value, used by the header style.
    EXPECT_THAT(styles, HasSubstr("FF0B3D91"));
    // The sheet takes the name passed to xlsx_writer.
    EXPECT_THAT(xlsx_part(file, "xl/workbook.xml"), HasSubstr(R"(<sheet name="repairs")"));
}
