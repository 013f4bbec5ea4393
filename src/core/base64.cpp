/*
 * Encodes and decodes base64 in the URL-safe alphabet. Decoding uses a 256-entry table built at
 * compile time from the same alphabet, so the two directions agree. Encoding packs up to three
 * bytes into 24 bits and writes one character more than the bytes it had, adding "=" on request.
 * Decoding strips trailing "=" from a padded length, then shifts in six bits per character and
 * emits a byte whenever eight have gathered.
 */
#include "core/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace core {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t NOT_IN_ALPHABET = 0xFF;

constexpr std::array<std::uint8_t, 256> decoding_table()
{
    std::array<std::uint8_t, 256> table{};
    table.fill(NOT_IN_ALPHABET);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    return table;
}

// Every byte outside the alphabet, "=" included, maps to NOT_IN_ALPHABET.
constexpr std::array<std::uint8_t, 256> DECODING = decoding_table();

} // namespace

std::string base64url_encode(std::string_view bytes, Padding padding)
{
    std::string out;
    // Room for the padded length: 5 bytes reserve (7 / 3) * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        for (std::size_t k = 0; k < 4; ++k) {
            // A final group of one byte writes two characters. Example: "a" (0x61) gives group
            // 0x610000, indexes 24 and 16, "YQ", then "==" when kept.
            if (k <= count)
                out += ALPHABET[(group >> (18 - 6 * k)) & 0x3F];
            else if (padding == Padding::Keep)
                out += '=';
        }
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text)
{
    // Padding is only stripped from lengths that are multiples of four; "YQ=" keeps its "=", which
    // the table then refuses.
    if (text.size() % 4 == 0 && !text.empty()) {
        const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
        text.remove_suffix(padding);
    }
    // A remainder of one leaves six bits, too few for a byte; remainders of two and three yield
    // one and two bytes.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const std::uint8_t value = DECODING[static_cast<unsigned char>(c)];
        if (value == NOT_IN_ALPHABET)
            return std::nullopt;
        group = (group << 6) | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The low bits left over after the last character are dropped unchecked. Older bits
            // shifted past 32 do not matter, since only the byte below bits is masked out.
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace core
