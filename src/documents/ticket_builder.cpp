/*
 * Builds a ticket's ESC/POS bytes in one string. The constructor writes the reset and character
 * set commands, and each chaining call then appends encoded text or a fixed command. Layout calls
 * such as two_col, wrap and hr size their output from the configuration's column count, and
 * wrap_lines supplies the greedy wrap. Images and QR codes go out as centred raster commands
 * scaled to the printable dot width.
 */
#include "documents/ticket_builder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/text.h"
#include "documents/escpos.h"
#include "documents/mono_image.h"
#include "documents/qr_code.h"

namespace documents {

namespace {

/// A QR code printed on a ticket keeps two modules of white around it, which scanners need.
constexpr int TICKET_QR_QUIET_ZONE = 2;

std::string repeated(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

/// The first `width` characters go out while the line is longer than the paper.
void emit_overlong(std::string& current, std::size_t width, std::vector<std::string>& lines)
{
    // A word longer than the width is cut into full heads, and the rest stays in current. At width
    // 10, "ijklmnopqrstu" pushes "ijklmnopqr" and keeps "stu".
    while (core::utf8_length(current) > width) {
        std::string head = core::utf8_prefix(current, width);
        current.erase(0, head.size());
        lines.push_back(std::move(head));
    }
}

} // namespace

std::vector<std::string> wrap_lines(std::string_view text, int width)
{
    if (text.empty())
        return {""};
    // Widths below one are raised to one, since a cut of zero characters could not shorten a line.
    const std::size_t limit = static_cast<std::size_t>(std::max(width, 1));
    std::vector<std::string> lines;
    std::string current;
    for (const std::string& word : core::split_words(text)) {
        if (current.empty()) {
            current = word;
        } else if (core::utf8_length(current) + 1 + core::utf8_length(word) <= limit) {
            current += ' ';
            current += word;
        } else {
            lines.push_back(std::exchange(current, word));
        }
        // This runs after every case, since the word just placed may itself exceed the line.
        emit_overlong(current, limit, lines);
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

TicketBuilder::TicketBuilder(PrinterConfig config) : m_config(std::move(config))
{
    // INIT resets the printer's settings, so the code page and character set must follow it.
    m_bytes += escpos::INIT;
    m_bytes += escpos::SET_CODEPAGE(m_config.codepage);
    m_bytes += escpos::CP_INTL_FR;
}

TicketBuilder& TicketBuilder::raw(std::string_view data)
{
    m_bytes += data;
    return *this;
}

TicketBuilder& TicketBuilder::text(std::string_view text)
{
    return raw(encode_text(text, m_config.encoding()));
}

TicketBuilder& TicketBuilder::line(std::string_view text)
{
    // The this-> is needed because the parameter named text hides the member function.
    return this->text(text).raw(escpos::LF);
}

TicketBuilder& TicketBuilder::newline(int count)
{
    return raw(repeated(escpos::LF, count));
}

TicketBuilder& TicketBuilder::feed(int lines)
{
    return raw(escpos::FEED_LINES(lines));
}

TicketBuilder& TicketBuilder::left()
{
    return raw(escpos::ALIGN_LEFT);
}

TicketBuilder& TicketBuilder::center()
{
    return raw(escpos::ALIGN_CENTER);
}

TicketBuilder& TicketBuilder::right()
{
    return raw(escpos::ALIGN_RIGHT);
}

TicketBuilder& TicketBuilder::bold(bool on)
{
    return raw(on ? escpos::BOLD_ON : escpos::BOLD_OFF);
}

TicketBuilder& TicketBuilder::underline(bool on)
{
    return raw(on ? escpos::UNDERLINE_ON : escpos::UNDERLINE_OFF);
}

TicketBuilder& TicketBuilder::double_size()
{
    return raw(escpos::SIZE_DOUBLE);
}

TicketBuilder& TicketBuilder::tall()
{
    return raw(escpos::SIZE_TALL);
}

TicketBuilder& TicketBuilder::normal()
{
    return raw(escpos::SIZE_NORMAL);
}

TicketBuilder& TicketBuilder::hr(std::string_view character)
{
    return line(repeated(character, m_config.cols()));
}

TicketBuilder& TicketBuilder::cut(Cut kind)
{
    feed(LIGNES_AVANT_COUPE);
    return raw(kind == Cut::Partial ? escpos::CUT_PARTIAL : escpos::CUT_FULL);
}

TicketBuilder& TicketBuilder::two_col(std::string_view left_text, std::string_view right_text, Leader leader)
{
    const int cols = m_config.cols();
    const int left_length = static_cast<int>(core::utf8_length(left_text));
    const int right_length = static_cast<int>(core::utf8_length(right_text));
    // With 32 columns, a 20-character label and a 12-character amount need 33 columns and fall
    // back to two lines.
    if (left_length + right_length + 1 > cols)
        return line(left_text).right().line(right_text).left();
    // With 32 columns, "TOTAL" (5) and "12 346 FCFA" (11) leave a gap of 16: one space, 14 dots,
    // one space.
    const int gap = cols - left_length - right_length;
    const std::string filling =
        leader == Leader::Dots && gap >= ECART_POINTS ? " " + std::string(gap - 2, '.') + " " : std::string(gap, ' ');
    return line(std::string(left_text) + filling + std::string(right_text));
}

TicketBuilder& TicketBuilder::kv(std::string_view key, std::string_view value)
{
    return two_col(key, value);
}

TicketBuilder& TicketBuilder::wrap(std::string_view text)
{
    for (const std::string& piece : wrap_lines(text, m_config.cols()))
        line(piece);
    return *this;
}

TicketBuilder& TicketBuilder::qr(std::string_view data, int dots_per_module)
{
    const std::optional<QrCode> code = encode_qr(data);
    if (!code)
        return *this;
    return image_raster(qr_image(*code, std::max(dots_per_module, 1), TICKET_QR_QUIET_ZONE));
}

TicketBuilder& TicketBuilder::image_raster(const MonoImage& image)
{
    const int printable = m_config.pixels_width();
    center();
    if (image.width() > printable) {
        // The height keeps the ratio and is computed in long long so the product cannot overflow
        // int. An 800 by 400 image on a 576-dot printer becomes 576 by 288, and at least one row
        // remains.
        const int height = std::max(1, static_cast<int>(static_cast<long long>(image.height()) * printable / image.width()));
        raw(raster_command(scale_nearest(image, printable, height)));
    } else {
        raw(raster_command(image));
    }
    // Left alignment comes back, so callers that want centred text after an image must call
    // center() again.
    return left().raw(escpos::LF);
}

} // namespace documents
