#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "documents/printer_config.h"

namespace documents {

class MonoImage;

enum class Cut { Full, Partial };
/// What fills the gap between the two texts of a pair: leader dots (when the gap is wide enough) or spaces only.
enum class Leader { Dots, Spaces };

/// The pieces of the wrap rule at `width` characters: words joined greedily by one space, a word longer than the
/// line cut into pieces of `width` characters. An empty text gives one empty line, a text of blanks none.
std::vector<std::string> wrap_lines(std::string_view text, int width);

/// Accumulates the ESC/POS bytes of one ticket. Every operation but `bytes` appends and returns the builder, so that
/// calls chain. The builder keeps no record of alignment, size or emphasis: the layouts switch them explicitly.
class TicketBuilder {
public:
    /// Lines fed before a cut.
    static constexpr int LIGNES_AVANT_COUPE = 6;
    /// The smallest gap of a pair that is filled with leader dots.
    static constexpr int ECART_POINTS = 6;

    /// Starts the ticket with INIT, the configuration's code page and the French character set.
    explicit TicketBuilder(PrinterConfig config);

    const PrinterConfig& config() const { return m_config; }
    const std::string& bytes() const { return m_bytes; }

    TicketBuilder& raw(std::string_view data);
    /// The text in the configuration's encoding, without a line feed.
    TicketBuilder& text(std::string_view text);
    TicketBuilder& line(std::string_view text = {});
    TicketBuilder& newline(int count = 1);
    /// ESC d: feeds that many lines, clamped to 0..255.
    TicketBuilder& feed(int lines);
    TicketBuilder& left();
    TicketBuilder& center();
    TicketBuilder& right();
    TicketBuilder& bold(bool on = true);
    TicketBuilder& underline(bool on = true);
    TicketBuilder& double_size();
    TicketBuilder& tall();
    TicketBuilder& normal();
    /// A line of the character repeated `cols` times.
    TicketBuilder& hr(std::string_view character = "-");
    /// Feeds LIGNES_AVANT_COUPE lines, then cuts.
    TicketBuilder& cut(Cut kind = Cut::Full);
    /// The two texts on one line of exactly `cols` characters (normal size, also while double size is on), the
    /// gap filled with one space, dots and one space when it is at least ECART_POINTS. When they do not fit with
    /// one space between them: the left text on its own line, the right one right-aligned below, left alignment
    /// set again.
    TicketBuilder& two_col(std::string_view left_text, std::string_view right_text, Leader leader = Leader::Dots);
    /// A pair with leader dots.
    TicketBuilder& kv(std::string_view key, std::string_view value);
    /// One line per piece of the wrap rule at `cols` characters.
    TicketBuilder& wrap(std::string_view text);
    /// The QR code of the data (level M, quiet zone of 2 modules) as a centred raster image; nothing when the data
    /// does not fit in any QR symbol.
    TicketBuilder& qr(std::string_view data, int dots_per_module = 5);
    /// The picture as a centred raster image, scaled down to the printable width when wider; leaves left alignment
    /// set and ends with a line feed.
    TicketBuilder& image_raster(const MonoImage& image);

private:
    PrinterConfig m_config;
    std::string m_bytes;
};

} // namespace documents
