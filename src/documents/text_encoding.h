#pragma once

#include <string>
#include <string_view>

// Text in the printers' single-byte code pages.
namespace documents {

enum class TextEncoding { Cp437, Cp1252, Cp850, Cp852, Cp858 };

/// The encoding that goes with the ESC t table: 0 CP437, 16 Windows-1252, 17 CP850, 18 CP852, 19 CP858; any other
/// table is sent as is and its text encoded in CP858.
TextEncoding encoding_for_codepage(int codepage);

/// The UTF-8 text in the code page. When one character cannot be encoded (or the text is not valid UTF-8), the whole
/// text falls back to ASCII instead: compatibility decomposition, combining marks dropped, every other non-ASCII
/// character written "?". Never fails.
std::string encode_text(std::string_view text, TextEncoding encoding = TextEncoding::Cp858);

/// The UTF-8 text of bytes in the code page, one character per byte; a byte the code page leaves undefined reads "?".
std::string decode_text(std::string_view bytes, TextEncoding encoding);

} // namespace documents
