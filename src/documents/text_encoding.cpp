#include "documents/text_encoding.h"

#include <array>
#include <optional>

#include <iconv.h>

#include "core/text.h"
#include "documents/handle.h"

namespace documents {

namespace {

const char* iconv_name(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Cp437: return "CP437";
    case TextEncoding::Cp1252: return "CP1252";
    case TextEncoding::Cp850: return "CP850";
    case TextEncoding::Cp852: return "CP852";
    case TextEncoding::Cp858: return "CP858";
    }
    return "CP858";
}

/// The whole text converted without transliteration; nothing when a character has no place in the target, when the
/// input is not valid in its source encoding, or when the conversion is not available.
std::optional<std::string> convert_strictly(std::string_view text, const char* to, const char* from)
{
    const iconv_t opened = iconv_open(to, from);
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const Handle<void, iconv_close> descriptor(opened);
    // A single-byte code page and UTF-8 need at most four output bytes per input byte either way.
    std::string out(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());  // iconv's interface is not const-correct; it never writes here.
    std::size_t in_left = text.size();
    char* cursor = out.data();
    std::size_t out_left = out.size();
    if (iconv(opened, &in, &in_left, &cursor, &out_left) == static_cast<std::size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

using DecodeTable = std::array<std::string, 128>;

DecodeTable make_decode_table(TextEncoding encoding)
{
    DecodeTable table;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char single = static_cast<char>(byte);
        table[byte - 0x80] = convert_strictly({&single, 1}, "UTF-8", iconv_name(encoding)).value_or("?");
    }
    return table;
}

const DecodeTable& decode_table(TextEncoding encoding)
{
    static const std::array<DecodeTable, 5> tables = {make_decode_table(TextEncoding::Cp437),
        make_decode_table(TextEncoding::Cp1252), make_decode_table(TextEncoding::Cp850),
        make_decode_table(TextEncoding::Cp852), make_decode_table(TextEncoding::Cp858)};
    return tables[static_cast<std::size_t>(encoding)];
}

} // namespace

TextEncoding encoding_for_codepage(int codepage)
{
    switch (codepage) {
    case 0: return TextEncoding::Cp437;
    case 16: return TextEncoding::Cp1252;
    case 17: return TextEncoding::Cp850;
    case 18: return TextEncoding::Cp852;
    default: return TextEncoding::Cp858;
    }
}

std::string encode_text(std::string_view text, TextEncoding encoding)
{
    if (text.empty())
        return {};
    std::optional<std::string> encoded = convert_strictly(text, iconv_name(encoding), "UTF-8");
    if (encoded)
        return std::move(*encoded);
    return core::fold_to_ascii(text, "?");
}

std::string decode_text(std::string_view bytes, TextEncoding encoding)
{
    const DecodeTable& table = decode_table(encoding);
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80)
            text += byte;
        else
            text += table[value - 0x80];
    }
    return text;
}

} // namespace documents
