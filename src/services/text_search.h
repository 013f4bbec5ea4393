#pragma once

#include <string>
#include <string_view>

// Substring search in SQL: `column LIKE :pattern ESCAPE '\'`, with the pattern built here so that the searched
// text's own "%", "_" and "\" are taken literally rather than as wildcards. LIKE ignores the case of ASCII
// letters by itself, which is all that SQLite's lower() folds: lower() on the column would only cost time.
namespace text_search {

/// The escape clause that goes after each LIKE using a pattern of `contains_pattern`.
inline constexpr std::string_view LIKE_ESCAPE = " ESCAPE '\\'";

/// "%{text}%" with the text's wildcards escaped and its ASCII letters lower-cased. Accented letters are compared
/// as typed: "é" finds "é", not "É".
std::string contains_pattern(std::string_view text);

} // namespace text_search
