#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/forward.h"
#include "db/text_index.h"

// Substring search in SQL: `column LIKE :pattern ESCAPE '\'`, with the pattern built here so that the searched
// text's own "%", "_" and "\" are taken literally rather than as wildcards. LIKE ignores the case of ASCII
// letters by itself, which is all that SQLite's lower() folds: lower() on the column would only cost time.
//
// A table with a text index (db/text_index.h) is searched in one of two ways, both giving exactly the rows of the
// LIKE tests: when the index finds few rows for the text, those rows are read and tested; otherwise the listing's
// own order is walked, testing each row, and many matches end the walk early. A text found nowhere, which made the
// walk read the whole table, is then answered from the index at once.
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

/// At most this many rows found by a text index are read and tested one by one; more matches are found sooner by
/// walking the listing's order (a row in FEW_ROWS matches out of 200 000 leaves a walk of a few thousand index
/// entries for a page of ten).
inline constexpr int FEW_ROWS = 500;

/// The text index query that finds at least every row where each word is in one of the columns (all the index's
/// columns when none are named: "nom prenom" names two): every three-character piece of every word must be
/// there. Empty when no word has three characters, as the index holds nothing shorter.
std::string index_query(std::span<const std::string> words, std::string_view columns = {});

/// The index query of the words when the index finds fewer than FEW_ROWS rows for it; nothing otherwise.
std::optional<std::string> few_rows_query(db::Session& session, const db::TextIndex& index,
    std::span<const std::string> words, std::string_view columns = {});

/// "%{text}%" with the text's wildcards escaped and its ASCII letters lower-cased. Accented letters are compared
/// as typed: "é" finds "é", not "É".
std::string contains_pattern(std::string_view text);

} // namespace text_search
