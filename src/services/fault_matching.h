#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Symptom matching by trigrams, the same kind as the trigram extension of the central service's database, so that
// local and central rankings agree. Characters are Unicode code points; punctuation and accents count like any
// other character.
namespace fault_matching {

/// The trigrams of a text, each packed in one integer (three 21-bit code points), sorted and without duplicates:
/// the form kept per fault and compared by similarity().
using TrigramSet = std::vector<std::uint64_t>;

/// Lower-cased, white space removed at both ends, every run of white space made one space (white space in the
/// Unicode sense: no-break spaces included). Invalid UTF-8 bytes read as U+FFFD.
std::string normalise(std::string_view text);

/// The trigram set of a text: normalised, cut into words at spaces, each word padded with two spaces in front and
/// one behind, and every run of three consecutive characters of each padded word.
TrigramSet trigram_set(std::string_view text);
/// The same trigrams as UTF-8 texts of three characters.
std::set<std::string> trigrams(std::string_view text);

/// Shared trigrams over the trigrams of either: 0 when either set is empty, 1 for equal sets.
double similarity(const TrigramSet& a, const TrigramSet& b);
double similarity(std::string_view a, std::string_view b);

/// The trigram sets of many texts, for scoring a query against all of them at once: the work grows with how often
/// the query's trigrams occur among the texts, not with the texts' length. Scores equal similarity()'s exactly.
class TrigramIndex {
public:
    /// Adds the trigrams of the next text; texts are numbered from 0 in the order they are added.
    void add(const TrigramSet& trigrams);
    std::size_t size() const { return m_sizes.size(); }
    /// The similarity of the query to each text, by number.
    std::vector<double> similarities(const TrigramSet& query) const;

private:
    std::vector<std::uint32_t> m_sizes;
    /// For each trigram, the numbers of the texts holding it, in increasing order.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> m_postings;
};

} // namespace fault_matching
