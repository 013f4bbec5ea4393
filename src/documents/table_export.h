#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Tables written for spreadsheet programs, a row at a time straight to a file, so that an export of any size takes
// the memory of one row: CSV as French spreadsheet programs open it, and Office Open XML spreadsheets.
namespace documents::table_export {

/// A value of a table: a text, a whole number, an amount (always written with its decimal part) or a moment
/// (a stored time "YYYY-MM-DD HH:MM:SS…", written to the minute; empty when the record has none).
struct Cell {
    enum class Kind { Text, Integer, Amount, Moment };
    Kind kind = Kind::Text;
    std::string text;
    double number = 0.0;
};

Cell text(std::string value);
Cell integer(std::int64_t value);
Cell amount(double value);
Cell moment(std::string stored);

using Row = std::vector<Cell>;

/// Receives the header, then the rows in order; `finish` completes the file.
class TableWriter {
public:
    virtual ~TableWriter() = default;
    virtual void header(const std::vector<std::string_view>& names) = 0;
    virtual void row(const Row& cells) = 0;
    virtual void finish() = 0;
};

/// CSV: UTF-8 with its byte-order mark, ";" between fields, quotes only around a field holding ";", a quote or a
/// line break, CR LF after each row. A text a spreadsheet program would run as a formula (it begins with "=", "+",
/// "-", "@", a tab or a carriage return) is written after an apostrophe.
std::unique_ptr<TableWriter> csv_writer(const std::filesystem::path& file);

/// An .xlsx workbook of one sheet named `sheet`: a bold white header on dark blue, numbers as numbers, moments as
/// dates, texts always as texts (never formulas), each column as wide as its longest value plus 2, at most 50.
/// Rows are streamed through temporary files in `temp_dir`.
std::unique_ptr<TableWriter> xlsx_writer(const std::filesystem::path& file, std::string_view sheet,
    const std::filesystem::path& temp_dir);

} // namespace documents::table_export
