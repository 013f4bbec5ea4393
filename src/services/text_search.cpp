/*
 * Bounds search texts and builds the two kinds of search expression: trigram queries for a text
 * index and escaped LIKE patterns. index_query cuts every word into its three-character pieces,
 * drops repeats and joins them with AND, optionally limited to named columns. few_rows_query keeps
 * that query only when the index finds fewer than FEW_ROWS rows, so the caller knows whether to
 * read those rows or walk its own order. contains_pattern builds the LIKE patterns that decide the
 * rows either way.
 */
#include "services/text_search.h"

#include <set>

#include "core/text.h"
#include "db/text_index.h"

namespace text_search {

std::optional<BoundProblem> bound_problem(std::string_view text)
{
    // Characters are counted as UTF-8 code points: "é" counts once though it takes two bytes.
    if (core::utf8_length(text) > MAX_SEARCH_CHARACTERS)
        return BoundProblem{"ensure this value has at most " + std::to_string(MAX_SEARCH_CHARACTERS) + " characters",
            "value_error.any_str.max_length"};
    // Checked after the length, so a text over both bounds gets the character message.
    if (core::split_words(text).size() > MAX_SEARCH_WORDS)
        return BoundProblem{"ensure this value has at most " + std::to_string(MAX_SEARCH_WORDS) + " words",
            "value_error.search.max_words"};
    return std::nullopt;
}

namespace {

/// Every run of three characters of the text (a character starts at each byte that does not continue a UTF-8
/// sequence, as core::utf8_length counts them).
std::vector<std::string> trigrams(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            starts.push_back(at);
    // The end offset closes the last character, so n characters give n + 1 starts and n - 2
    // trigrams: "abcd" gives "abc" and "bcd", and a word shorter than three characters gives none.
    starts.push_back(text.size());
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i + 3 < starts.size(); ++i)
        pieces.emplace_back(text.substr(starts[i], starts[i + 3] - starts[i]));
    return pieces;
}

/// The piece as an FTS5 string: in double quotes, its own double quotes doubled, so that no character is syntax.
std::string quoted(std::string_view piece)
{
    std::string text = "\"";
    for (const char c : piece)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

} // namespace

std::string index_query(std::span<const std::string> words, std::string_view columns)
{
    // The ordered set drops pieces repeated across words and fixes their order, so the same words
    // always give the same query.
    std::set<std::string> pieces;
    for (const std::string& word : words)
        for (std::string& piece : trigrams(word))
            pieces.insert(std::move(piece));
    std::string query;
    for (const std::string& piece : pieces)
        query += (query.empty() ? "" : " AND ") + quoted(piece);
    if (query.empty() || columns.empty())
        return query;
    // An FTS5 column filter: "{nom prenom} : (...)" applies every piece to those two columns only.
    return "{" + std::string(columns) + "} : (" + query + ")";
}

std::optional<std::string> few_rows_query(db::Session& session, const db::TextIndex& index,
    std::span<const std::string> words, std::string_view columns)
{
    std::string query = index_query(words, columns);
    // An empty query means no word reaches three characters; the caller then gets no index
    // shortcut.
    if (query.empty() || !db::finds_fewer(session, index, query, FEW_ROWS))
        return std::nullopt;
    return query;
}

std::string contains_pattern(std::string_view text)
{
    std::string pattern = "%";
    for (const char c : core::to_lower_ascii(text)) {
        // Each LIKE wildcard and the escape character itself get a backslash before them, matching
        // LIKE_ESCAPE: "50%_a" gives "%50\%\_a%".
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

} // namespace text_search
