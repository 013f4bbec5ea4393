/*
 * Builds JSON text incrementally in one string. JsonWriter's methods append tokens, and the single
 * m_needs_comma flag decides whether a comma goes before the next value, key or opening bracket.
 * Opening a container or writing a key clears the flag, so the first member or the value after the
 * key gets no comma; closing sets it, so a following sibling does. Strings pass through
 * append_escaped, which escapes quotes, backslashes and control characters and keeps only
 * well-formed UTF-8 sequences. Nesting is not tracked, so callers must balance begin and end calls
 * and alternate key and value inside objects.
 */
#include "api/json_writer.h"

#include <charconv>
#include <cmath>

namespace api {

namespace {

// Written as an escape in place of each byte that starts no well-formed sequence.
constexpr std::string_view REPLACEMENT = "\\ufffd";

/// The length of the well-formed UTF-8 sequence that starts the text, 0 when its first byte starts none (overlong
/// forms, surrogates and values beyond U+10FFFF included).
std::size_t sequence_length(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bounds check makes a sequence cut short by the end of the text count as malformed, so
    // nothing is read past the end.
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0U) == 0x80U; };
    const unsigned char lead = byte(0);
    if (lead < 0x80U)
        return 1;
    // C0 and C1 are excluded because they could only start overlong two-byte forms; a stray
    // continuation byte such as 0x80 falls through to 0.
    if (lead >= 0xC2U && lead <= 0xDFU)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0U && lead <= 0xEFU) {
        if (!continuation(1) || !continuation(2))
            return 0;
        const unsigned char second = byte(1);
        // E0 needs a second byte of at least A0 to rule out overlong forms, and ED needs at most
        // 9F to rule out the surrogates U+D800 to U+DFFF. For example, ED A0 80 gives 0.
        if ((lead == 0xE0U && second < 0xA0U) || (lead == 0xEDU && second > 0x9FU))
            return 0;
        return 3;
    }
    if (lead >= 0xF0U && lead <= 0xF4U) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        const unsigned char second = byte(1);
        // F0 with a second byte below 90 would be overlong; F4 with one above 8F would go beyond
        // U+10FFFF.
        if ((lead == 0xF0U && second < 0x90U) || (lead == 0xF4U && second > 0x8FU))
            return 0;
        return 4;
    }
    return 0;
}

void append_escaped(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c < 0x20U) {
            out.append("\\u00");
            out.push_back(HEX[c >> 4U]);
            out.push_back(HEX[c & 0x0FU]);
        } else if (c >= 0x80U) {
            const std::size_t length = sequence_length(text.substr(i));
            // Only the bad byte is replaced and scanning resumes at the next one, so each bad byte
            // gives exactly one U+FFFD.
            if (length == 0) {
                out.append(REPLACEMENT);
                ++i;
                continue;
            }
            out.append(text.substr(i, length));
            i += length;
            continue;
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    out.push_back('"');
}

} // namespace

void JsonWriter::separate()
{
    if (m_needs_comma)
        m_text.push_back(',');
    m_needs_comma = true;
}

void JsonWriter::open(char bracket)
{
    separate();
    m_text.push_back(bracket);
    m_needs_comma = false;
}

void JsonWriter::close(char bracket)
{
    m_text.push_back(bracket);
    m_needs_comma = true;
}

void JsonWriter::key(std::string_view name)
{
    separate();
    append_escaped(m_text, name);
    m_text.push_back(':');
    m_needs_comma = false;
}

void JsonWriter::value(std::string_view text)
{
    separate();
    append_escaped(m_text, text);
}

void JsonWriter::value(std::int64_t number)
{
    separate();
    char buffer[24];
    // 24 characters hold any int64 with its sign (at most 20), so the conversion always fits.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_text.append(buffer, end);
}

void JsonWriter::value(double number)
{
    // NaN and the infinities have no JSON form, so they are written as null, and null() places its
    // own comma.
    if (!std::isfinite(number)) {
        null();
        return;
    }
    separate();
    char buffer[32];
    // 32 characters hold the shortest round-trip form of any double.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
    // Text that already has an exponent, such as 1e+20 for 1e20, is left unchanged by the check
    // below.
    m_text.append(written);
    // A whole number stays a number with a fraction, as the schemas say: 1500.0, not 1500.
    if (written.find_first_of(".e") == std::string_view::npos)
        m_text.append(".0");
}

void JsonWriter::value(bool flag)
{
    separate();
    m_text.append(flag ? "true" : "false");
}

void JsonWriter::value(core::DateTime moment)
{
    separate();
    m_text.push_back('"');
    m_text.append(datetime_text(moment));
    m_text.push_back('"');
}

void JsonWriter::null()
{
    separate();
    m_text.append("null");
}

// Applies the same escaping and UTF-8 replacement as the writer's string values.
std::string json_string(std::string_view text)
{
    std::string out;
    append_escaped(out, text);
    return out;
}

std::string datetime_text(core::DateTime moment)
{
    std::string text = core::format_datetime(moment);
    // Index 10 is the character right after YYYY-MM-DD, which is replaced by the ISO 8601 'T'.
    text[10] = 'T';
    return text;
}

} // namespace api
