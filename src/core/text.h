#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

/// White space as the settings and form rules mean it: ASCII blanks, tabs and line ends.
bool is_space(char c);
std::string trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);
/// Upper-cases ASCII letters and the Latin-1 supplement's lower-case letters written in UTF-8.
std::string to_upper_utf8(std::string_view text);
std::string to_lower_utf8(std::string_view text);
/// Splits on runs of white space; no empty words.
std::vector<std::string> split_words(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
/// Number of Unicode code points of a UTF-8 text (the unit of every length limit).
std::size_t utf8_length(std::string_view text);
/// The first `count` code points of a UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);
/// Parses a whole decimal integer (optional sign); nothing for any other text.
std::optional<long long> parse_int(std::string_view text);
/// Parses a whole real number; nothing for any other text.
std::optional<double> parse_double(std::string_view text);
std::string to_hex(std::string_view bytes);
/// Replaces &, <, >, " and ' by their HTML entities.
std::string html_escape(std::string_view text);
/// Plain ASCII: compatibility decomposition (NFKD) without combining marks ("é" gives "e", "ﬁ" gives "fi"); every
/// other character outside ASCII, and each byte that is not valid UTF-8, becomes the replacement.
std::string fold_to_ascii(std::string_view text, std::string_view replacement);

} // namespace core
