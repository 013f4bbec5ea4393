/*
 * Writes export tables in two formats behind the one TableWriter interface: CSV text built in a
 * memory buffer and written to the file about once per mebibyte, and .xlsx through libxlsxwriter
 * in constant-memory mode, which streams each row to temporary files. Callers get a writer from
 * csv_writer or xlsx_writer, then call header, then row for each record in order, then finish.
 * Both writers format cells through cell_text. If finish is never reached, the destructor still
 * closes the file or workbook.
 */
#include "documents/table_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <xlsxwriter.h>

#include "core/text.h"

namespace documents::table_export {

namespace {

/// A stored time written to the minute: "YYYY-MM-DD HH:MM".
constexpr std::size_t MOMENT_LENGTH = 16;
// CSV output collects in memory until a finished row brings it to this size (1 MiB), then goes to
// the file in one fwrite.
constexpr std::size_t WRITE_BUFFER = 1 << 20;
// The .xlsx column width cap, in the spreadsheet's character units.
constexpr double LARGEST_COLUMN_WIDTH = 50;

/// The shortest text that reads back as the number, with a decimal part always: "250.0", "7499.5".
std::string amount_text(double value)
{
    // Holds any shortest double form, sign and exponent included.
    std::array<char, 32> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    // On a to_chars failure the text is empty rather than reading garbage.
    std::string written(text.data(), error == std::errc() ? end : text.data());
    // std::to_chars without a format gives the shortest round-trip form, so 250.0 comes back as
    // "250" and gets ".0" appended. Something like "1e+20" already has 'e' and is left as it is.
    if (written.find_first_of(".eEn") == std::string::npos)  // "nan" and "inf" stay as they are
        written += ".0";
    return written;
}

// The text a cell shows. The CSV writer writes it, and the .xlsx writer uses its length for number
// widths. A Moment keeps its first 16 characters, so "YYYY-MM-DD HH:MM:SS" becomes "YYYY-MM-DD
// HH:MM". A shorter or empty moment passes through unchanged.
std::string cell_text(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Integer: return std::to_string(static_cast<std::int64_t>(cell.number));
    case Cell::Kind::Amount: return amount_text(cell.number);
    case Cell::Kind::Moment: return cell.text.substr(0, MOMENT_LENGTH);
    case Cell::Kind::Text: break;
    }
    return cell.text;
}

/// A text that a spreadsheet program would take for a formula.
bool looks_like_formula(std::string_view text)
{
    // Only the first character counts, so "a=b" is not quoted. The CSV writer checks this on Text
    // cells only, so a negative amount like "-5.0" keeps its sign without an apostrophe.
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

class CsvWriter final : public TableWriter {
public:
    // Binary mode keeps the CR LF row ends exactly as written on every platform.
    explicit CsvWriter(const std::filesystem::path& file) : m_file(std::fopen(file.c_str(), "wb"))
    {
        if (!m_file)
            throw std::system_error(errno, std::generic_category(), "export " + file.string());
        m_buffer.reserve(WRITE_BUFFER + 4096);
        // The UTF-8 byte-order mark opens the buffer, so it is the first thing flushed to the
        // file.
        m_buffer = "\xEF\xBB\xBF";
    }

    ~CsvWriter() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    void header(const std::vector<std::string_view>& names) override
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            field(names[i], i);
        end_row();
    }

    void row(const Row& cells) override
    {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string text = cell_text(cells[i]);
            // A Text cell like "=SUM(A1)" is written as "'=SUM(A1)", so a spreadsheet program
            // shows it as text.
            field(cells[i].kind == Cell::Kind::Text && looks_like_formula(text) ? "'" + text : text, i);
        }
        end_row();
    }

    void finish() override
    {
        flush();
        // Closing can still report a write-back error, so its result is checked. m_file is cleared
        // before throwing so that the destructor does not close the stream a second time.
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!closed)
            throw std::system_error(errno, std::generic_category(), "export");
    }

private:
    // The separator comes before every field except the first. A field holding ';', a quote or a
    // line break is quoted, with inner quotes doubled: a"b becomes "a""b".
    void field(std::string_view text, std::size_t index)
    {
        if (index > 0)
            m_buffer += ';';
        if (text.find_first_of(";\"\r\n") == std::string_view::npos) {
            m_buffer += text;
            return;
        }
        m_buffer += '"';
        for (const char c : text) {
            if (c == '"')
                m_buffer += '"';
            m_buffer += c;
        }
        m_buffer += '"';
    }

    void end_row()
    {
        m_buffer += "\r\n";
        // The check runs only at row ends, so a file never ends with half a row, and the buffer
        // may pass 1 MiB by up to one row.
        if (m_buffer.size() >= WRITE_BUFFER)
            flush();
    }

    void flush()
    {
        if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
            throw std::system_error(errno, std::generic_category(), "export");
        m_buffer.clear();
    }

    std::FILE* m_file = nullptr;
    std::string m_buffer;
};

// Turns any libxlsxwriter error code into an exception carrying the library's message.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string("tableur : ") + lxw_strerror(error));
}

// Reads the fixed positions of "YYYY-MM-DD HH:MM". A part that does not parse becomes 0, and
// seconds are always 0. The caller only passes texts of at least 16 characters.
lxw_datetime datetime_of(std::string_view stored)
{
    const auto number = [&](std::size_t at, std::size_t length) {
        return static_cast<int>(core::parse_int(stored.substr(at, length)).value_or(0));
    };
    return lxw_datetime{.year = number(0, 4), .month = number(5, 2), .day = number(8, 2), .hour = number(11, 2),
        .min = number(14, 2), .sec = 0};
}

class XlsxWriter final : public TableWriter {
public:
    XlsxWriter(const std::filesystem::path& file, std::string_view sheet, const std::filesystem::path& temp_dir)
        : m_temp_dir(temp_dir.string())
    {
        lxw_workbook_options options{};
        // Constant-memory mode writes each row out as it goes. libxlsxwriter then needs rows
        // written in increasing order, which m_next_row keeps.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_temp_dir.data();
        m_workbook = workbook_new_opt(file.c_str(), &options);
        if (!m_workbook)
            throw std::runtime_error("tableur : création impossible de " + file.string());
        m_sheet = workbook_add_worksheet(m_workbook, std::string(sheet).c_str());
        m_header = workbook_add_format(m_workbook);
        format_set_bold(m_header);
        format_set_font_color(m_header, LXW_COLOR_WHITE);
        format_set_bg_color(m_header, 0x0B3D91);
        format_set_pattern(m_header, LXW_PATTERN_SOLID);
        format_set_align(m_header, LXW_ALIGN_LEFT);
        format_set_align(m_header, LXW_ALIGN_VERTICAL_CENTER);
        m_date = workbook_add_format(m_workbook);
        format_set_num_format(m_date, "yyyy-mm-dd hh:mm");
    }

    ~XlsxWriter() override
    {
        if (m_workbook)
            workbook_close(m_workbook);  // an abandoned export: its file is removed by the caller
    }

    void header(const std::vector<std::string_view>& names) override
    {
        // Column widths are tracked only for header columns. widen ignores any cell beyond them.
        m_widths.assign(names.size(), 0);
        for (std::size_t col = 0; col < names.size(); ++col) {
            check(worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(col), std::string(names[col]).c_str(), m_header));
            widen(col, core::utf8_length(names[col]));
        }
        // Data rows start just below the header row.
        m_next_row = 1;
    }

    void row(const Row& cells) override
    {
        for (std::size_t col = 0; col < cells.size(); ++col)
            write(m_next_row, static_cast<lxw_col_t>(col), cells[col]);
        ++m_next_row;
    }

    void finish() override
    {
        for (std::size_t col = 0; col < m_widths.size(); ++col)
            check(worksheet_set_column(m_sheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                std::min(static_cast<double>(m_widths[col]) + 2, LARGEST_COLUMN_WIDTH), nullptr));
        // The workbook pointer is cleared before closing, so the destructor never closes it again,
        // even when check throws.
        lxw_workbook* workbook = std::exchange(m_workbook, nullptr);
        check(workbook_close(workbook));
    }

private:
    void write(lxw_row_t row, lxw_col_t col, const Cell& cell)
    {
        // Integer and Amount cells are stored as real numbers. Their width is taken from their
        // text form, for example 6 for "7499.5".
        if (cell.kind != Cell::Kind::Text && cell.kind != Cell::Kind::Moment) {
            check(worksheet_write_number(m_sheet, row, col, cell.number, nullptr));
            widen(col, cell_text(cell).size());
        } else if (cell.kind == Cell::Kind::Moment && cell.text.size() >= MOMENT_LENGTH) {
            lxw_datetime moment = datetime_of(cell.text);
            check(worksheet_write_datetime(m_sheet, row, col, &moment, m_date));
            widen(col, MOMENT_LENGTH);
        } else if (!cell.text.empty()) {
            // Always a string cell: a text is never run as a formula, whatever it begins with.
            check(worksheet_write_string(m_sheet, row, col, cell.text.c_str(), nullptr));
            widen(col, core::utf8_length(cell.text));
        }
    }

    void widen(std::size_t col, std::size_t length)
    {
        if (col < m_widths.size())
            m_widths[col] = std::max(m_widths[col], length);
    }

    std::string m_temp_dir;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_header = nullptr;
    lxw_format* m_date = nullptr;
    std::vector<std::size_t> m_widths;
    lxw_row_t m_next_row = 0;
};

} // namespace

Cell text(std::string value)
{
    return Cell{.kind = Cell::Kind::Text, .text = std::move(value), .number = 0.0};
}

Cell integer(std::int64_t value)
{
    return Cell{.kind = Cell::Kind::Integer, .text = {}, .number = static_cast<double>(value)};
}

Cell amount(double value)
{
    return Cell{.kind = Cell::Kind::Amount, .text = {}, .number = value};
}

Cell moment(std::string stored)
{
    return Cell{.kind = Cell::Kind::Moment, .text = std::move(stored), .number = 0.0};
}

std::unique_ptr<TableWriter> csv_writer(const std::filesystem::path& file)
{
    return std::make_unique<CsvWriter>(file);
}

std::unique_ptr<TableWriter> xlsx_writer(const std::filesystem::path& file, std::string_view sheet,
    const std::filesystem::path& temp_dir)
{
    return std::make_unique<XlsxWriter>(file, sheet, temp_dir);
}

} // namespace documents::table_export
