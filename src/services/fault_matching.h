#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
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

} // namespace fault_matching
