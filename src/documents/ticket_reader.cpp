/*
 * Reads ESC/POS bytes in one pass, with Reader keeping a cursor and the printer's style. ESC and
 * GS commands change the style or add items. LF prints the pending line, and printable bytes are
 * added to that line. The pending line takes the style in force at its first character. Every
 * command that adds an item flushes the pending line first, so items stay in printed order. A
 * command cut short by the end of the data becomes one TicketUnknown holding all remaining bytes.
 * The ReadTicket accessors then filter the items by type.
 */
#include "documents/ticket_reader.h"

#include <optional>

#include "documents/text_encoding.h"

namespace documents {

namespace {

constexpr char ESC_BYTE = 0x1B;
constexpr char GS_BYTE = 0x1D;
constexpr char LF_BYTE = 0x0A;
constexpr char CR_BYTE = 0x0D;

struct Style {
    Align align = Align::Left;
    bool bold = false;
    bool underline = false;
    int width_factor = 1;
    int height_factor = 1;
};

/// Walks the bytes once, keeping the printer's state as the commands change it.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    ReadTicket read()
    {
        // Every branch of step consumes at least one byte, so the loop always ends.
        while (m_at < m_bytes.size())
            step();
        // Text with no final LF still becomes a line.
        if (m_line)
            flush_line();
        return std::move(m_ticket);
    }

private:
    void step()
    {
        const char byte = m_bytes[m_at];
        if (byte == ESC_BYTE)
            escape_command();
        else if (byte == GS_BYTE)
            group_command();
        else if (byte == LF_BYTE)
            end_line();
        else if (byte == CR_BYTE)
            consume(1);  // Printers ignore a carriage return; LF prints the line.
        else if (static_cast<unsigned char>(byte) < 0x20)
            unknown(1);
        else
            add_character(byte);
    }

    void escape_command()
    {
        // A truncated command consumes every remaining byte, which ends the read.
        if (!available(2))
            return unknown(m_bytes.size() - m_at);
        const char command = m_bytes[m_at + 1];
        if (command == '@') {
            consume(2);
            // ESC @ restores the default style, drops the unprinted pending line and returns to
            // code table 0.
            m_style = Style{};
            m_line.reset();
            m_ticket.codepage = 0;
            ++m_ticket.resets;
            return;
        }
        if (!available(3))
            return unknown(m_bytes.size() - m_at);
        const int value = static_cast<unsigned char>(m_bytes[m_at + 2]);
        switch (command) {
        case 't': m_ticket.codepage = value; break;
        case 'R': break;  // The international character set changes no byte the tickets use.
        // Taking value % 48 accepts both 0–2 and the characters '0'–'2' (48–50). Any other value
        // falls back to Left.
        case 'a': m_style.align = static_cast<Align>(value % 48 <= 2 ? value % 48 : 0); break;
        // Only the lowest bit of the value sets bold.
        case 'E': m_style.bold = (value & 1) != 0; break;
        case '-': m_style.underline = value % 48 != 0; break;
        case 'd': feed(value); break;
        default: return unknown(3);
        }
        consume(3);
    }

    void group_command()
    {
        if (!available(3))
            return unknown(m_bytes.size() - m_at);
        const char command = m_bytes[m_at + 1];
        const int value = static_cast<unsigned char>(m_bytes[m_at + 2]);
        if (command == '!') {
            // Bits 4–6 give the width and bits 0–2 the height, each plus one. For example, 0x11
            // gives double width and double height.
            m_style.width_factor = ((value >> 4) & 7) + 1;
            m_style.height_factor = (value & 7) + 1;
            consume(3);
        } else if (command == 'V') {
            cut(value);
        } else if (command == 'v' && value == '0') {
            raster_image();
        } else {
            unknown(3);
        }
    }

    void end_line()
    {
        consume(1);
        flush_line();
    }

    void feed(int lines)
    {
        if (m_line)
            flush_line();
        m_ticket.items.emplace_back(TicketFeed{.lines = lines});
    }

    /// GS V m, and GS V m n for the forms that feed before cutting.
    void cut(int mode)
    {
        // Modes 65 and 66 carry an extra byte n, and 66 is the partial cut. Otherwise 0 or '0' is
        // a full cut and 1 or '1' a partial cut; any other mode is unknown.
        const bool with_feed = mode == 65 || mode == 66;
        if (!with_feed && mode % 48 > 1)
            return unknown(3);
        if (with_feed && !available(4))
            return unknown(m_bytes.size() - m_at);
        if (m_line)
            flush_line();
        m_ticket.items.emplace_back(TicketCut{.partial = with_feed ? mode == 66 : mode % 48 == 1});
        consume(with_feed ? 4 : 3);
    }

    /// GS v 0 m xL xH yL yH, then the rows.
    void raster_image()
    {
        if (!available(8))
            return unknown(m_bytes.size() - m_at);
        // Offsets are counted from GS, and xL xH and yL yH are little-endian. For example, xL =
        // 72, xH = 0 gives 72 bytes per row, which is 576 dots.
        const int row_bytes = byte_at(4) | byte_at(5) << 8;
        const int height = byte_at(6) | byte_at(7) << 8;
        const std::size_t size = static_cast<std::size_t>(row_bytes) * height;
        // The whole image has to be present. Otherwise everything left is recorded as unknown.
        if (!available(8 + size))
            return unknown(m_bytes.size() - m_at);
        if (m_line)
            flush_line();
        m_ticket.items.emplace_back(
            TicketImage{.align = m_style.align, .image = unpack_rows(m_bytes.substr(m_at + 8, size), row_bytes, height)});
        consume(8 + size);
    }

    void add_character(char byte)
    {
        if (!m_line)
            m_line = line_with_style();
        // Each byte is decoded with the code table in force at that moment, so an ESC t part-way
        // through changes only the characters after it.
        m_line->text += decode_text({&byte, 1}, encoding_for_codepage(m_ticket.codepage));
        consume(1);
    }

    void flush_line()
    {
        // An LF with no pending line records an empty line in the current style.
        m_ticket.items.emplace_back(m_line ? std::move(*m_line) : line_with_style());
        m_line.reset();
    }

    TicketLine line_with_style() const
    {
        return TicketLine{.text = {}, .align = m_style.align, .bold = m_style.bold, .underline = m_style.underline,
            .width_factor = m_style.width_factor, .height_factor = m_style.height_factor};
    }

    void unknown(std::size_t count)
    {
        // The unknown bytes are kept as they are, so a test can see exactly what was not
        // understood.
        m_ticket.items.emplace_back(TicketUnknown{.bytes = std::string(m_bytes.substr(m_at, count))});
        consume(count);
    }

    bool available(std::size_t count) const { return m_bytes.size() - m_at >= count; }
    int byte_at(std::size_t offset) const { return static_cast<unsigned char>(m_bytes[m_at + offset]); }
    void consume(std::size_t count) { m_at += count; }

    std::string_view m_bytes;
    std::size_t m_at = 0;
    Style m_style;
    std::optional<TicketLine> m_line;  // The line being filled, until LF or a command that prints it.
    ReadTicket m_ticket;
};

template <class Item>
std::vector<Item> items_of(const std::vector<TicketItem>& items)
{
    std::vector<Item> found;
    for (const TicketItem& item : items)
        if (const Item* wanted = std::get_if<Item>(&item))
            found.push_back(*wanted);
    return found;
}

} // namespace

std::vector<std::string> ReadTicket::texts() const
{
    std::vector<std::string> texts;
    for (const TicketLine& line : lines())
        texts.push_back(line.text);
    return texts;
}

std::vector<TicketLine> ReadTicket::lines() const
{
    return items_of<TicketLine>(items);
}

std::vector<TicketImage> ReadTicket::images() const
{
    return items_of<TicketImage>(items);
}

const TicketLine* ReadTicket::find_line(std::string_view piece) const
{
    for (const TicketItem& item : items)
        if (const auto* line = std::get_if<TicketLine>(&item); line && line->text.find(piece) != std::string::npos)
            return line;
    return nullptr;
}

bool ReadTicket::fully_understood() const
{
    // A ticket counts as understood only when it holds no TicketUnknown item.
    return items_of<TicketUnknown>(items).empty();
}

ReadTicket read_ticket(std::string_view bytes)
{
    return Reader(bytes).read();
}

} // namespace documents
