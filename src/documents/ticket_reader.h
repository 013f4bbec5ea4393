#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "documents/mono_image.h"

// Reads ESC/POS bytes back into what a printer would print: lines of text with their alignment and emphasis,
// raster images, feeds and cuts. For tests, which check what a ticket says rather than its bytes, and for the
// previews shown to people.
namespace documents {

enum class Align { Left, Center, Right };

/// A printed line; its attributes are those in force at its first character (at its end for an empty line).
struct TicketLine {
    std::string text;  // UTF-8, decoded from the code page selected at that point.
    Align align = Align::Left;
    bool bold = false;
    bool underline = false;
    int width_factor = 1;   // 2 in double size
    int height_factor = 1;  // 2 in double and tall size
};

struct TicketImage {
    Align align = Align::Left;
    MonoImage image;  // As sent: its width is a whole number of bytes.
};

/// ESC d n.
struct TicketFeed {
    int lines = 0;
};

struct TicketCut {
    bool partial = false;
};

/// A command or control byte the reader does not know, or a command cut short by the end of the data.
struct TicketUnknown {
    std::string bytes;
};

using TicketItem = std::variant<TicketLine, TicketImage, TicketFeed, TicketCut, TicketUnknown>;

struct ReadTicket {
    std::vector<TicketItem> items;
    /// How many times the printer was reset (ESC @) and the last code table selected (ESC t).
    int resets = 0;
    int codepage = 0;

    /// The texts of the printed lines, in order.
    std::vector<std::string> texts() const;
    std::vector<TicketLine> lines() const;
    std::vector<TicketImage> images() const;
    /// The first line whose text contains the piece; nothing when none does.
    const TicketLine* find_line(std::string_view piece) const;
    /// True when every byte was understood.
    bool fully_understood() const;
};

/// Reads the bytes of a ticket or a sticker. Never fails: what it does not know becomes a TicketUnknown item.
ReadTicket read_ticket(std::string_view bytes);

} // namespace documents
