#pragma once

#include <string>
#include <string_view>

// Substring search in SQL: `lower(column) LIKE :pattern ESCAPE '\'`, with the pattern built here so that the
// searched text's own "%", "_" and "\" are taken literally rather than as wildcards.
namespace text_search {

/// The escape clause that goes after each LIKE using a pattern of `contains_pattern`.
inline constexpr std::string_view LIKE_ESCAPE = " ESCAPE '\\'";

/// "%{text}%" with the text's wildcards escaped and its ASCII letters lower-cased. SQLite's lower() folds ASCII
/// only, so accented letters are left as typed on both sides: "é" finds "é", not "É".
std::string contains_pattern(std::string_view text);

} // namespace text_search
