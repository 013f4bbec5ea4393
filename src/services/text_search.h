#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Substring search in SQL: `column LIKE :pattern ESCAPE '\'`, with the pattern built here so that the searched
// text's own "%", "_" and "\" are taken literally rather than as wildcards. LIKE ignores the case of ASCII
// letters by itself, which is all that SQLite's lower() folds: lower() on the column would only cost time.
namespace text_search {

/// The escape clause that goes after each LIKE using a pattern of `contains_pattern`.
inline constexpr std::string_view LIKE_ESCAPE = " ESCAPE '\\'";

/// The bounds of every search text. Each word adds a LIKE per searched column to the query: a text of some
/// hundreds of words makes it too large for SQLite ("Expression tree is too large"), and nobody types one.
inline constexpr std::size_t MAX_SEARCH_CHARACTERS = 120;
inline constexpr std::size_t MAX_SEARCH_WORDS = 20;

/// Why a search text is refused, in the words of the other input refusals.
struct BoundProblem {
    std::string message;  // "ensure this value has at most 120 characters" or "... at most 20 words"
    std::string type;
};

/// A text longer than MAX_SEARCH_CHARACTERS characters or MAX_SEARCH_WORDS words; nothing within both bounds.
std::optional<BoundProblem> bound_problem(std::string_view text);

/// "%{text}%" with the text's wildcards escaped and its ASCII letters lower-cased. Accented letters are compared
/// as typed: "é" finds "é", not "É".
std::string contains_pattern(std::string_view text);

} // namespace text_search
