/*
 * Splits text into lower-cased words at Unicode white space, turns each word into overlapping
 * three-code-point trigrams packed into integers, and scores two texts by shared trigrams over
 * their union. normalise and trigrams re-encode the same decoded words as UTF-8, so every entry
 * point shares one decoding and splitting path through words(). TrigramIndex keeps many trigram
 * sets as postings lists, so a query is scored against every stored text in one pass over the
 * query's trigrams.
 */
#include "services/fault_matching.h"

#include <utf8proc.h>

#include <algorithm>

namespace fault_matching {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// 21 bits cover every code point up to 0x10FFFF, so three fit losslessly in 63 bits, and packed
// values sort by first, then second, then third code point.
constexpr int CODE_POINT_BITS = 21;

/// White space as Python's str.isspace() has it, which the central service's normalisation follows.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string decode_lower_case(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t position = 0;
    while (position < text.size()) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t used =
            utf8proc_iterate(bytes + position, static_cast<utf8proc_ssize_t>(text.size() - position), &code_point);
        // On an invalid or truncated sequence exactly one byte is consumed and replaced by U+FFFD,
        // so a lone 0xC3 at the end of the text yields one U+FFFD.
        if (used < 1) {
            out += REPLACEMENT_CHARACTER;
            ++position;
            continue;
        }
        // utf8proc_tolower maps one code point to one code point, so the decoded length never
        // grows.
        out += static_cast<char32_t>(utf8proc_tolower(code_point));
        position += static_cast<std::size_t>(used);
    }
    return out;
}

/// The normalised words of a text: lower-cased, split at every run of white space, no empty word.
std::vector<std::u32string> words(std::string_view text)
{
    std::vector<std::u32string> found;
    std::u32string current;
    for (const char32_t c : decode_lower_case(text)) {
        if (!is_white_space(c)) {
            current += c;
        } else if (!current.empty()) {
            found.push_back(std::move(current));
            // After the move the string's state is unspecified; clear() makes it empty again for
            // the next word.
            current.clear();
        }
    }
    if (!current.empty())
        found.push_back(std::move(current));
    return found;
}

std::uint64_t pack(char32_t a, char32_t b, char32_t c)
{
    // Example: 'a','b','c' packs to 0x61 << 42 | 0x62 << 21 | 0x63.
    return (std::uint64_t{a} << (2 * CODE_POINT_BITS)) | (std::uint64_t{b} << CODE_POINT_BITS) | std::uint64_t{c};
}

void append_utf8(std::string& out, char32_t code_point)
{
    utf8proc_uint8_t buffer[4];
    const utf8proc_ssize_t size = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
}

/// Shared trigrams over the trigrams of either set; 0 when either set is empty.
double shared_over_union(std::size_t shared, std::size_t size_a, std::size_t size_b)
{
    if (size_a == 0 || size_b == 0)
        return 0.0;
    // The union is |A| + |B| - shared; sets of 4 and 6 trigrams sharing 2 score 2 / 8 = 0.25.
    return static_cast<double>(shared) / static_cast<double>(size_a + size_b - shared);
}

std::string unpack(std::uint64_t trigram)
{
    constexpr std::uint64_t MASK = (std::uint64_t{1} << CODE_POINT_BITS) - 1;
    std::string out;
    // Shifts 42, 21 and 0 emit the code points in the order pack() stored them.
    for (int shift = 2 * CODE_POINT_BITS; shift >= 0; shift -= CODE_POINT_BITS)
        append_utf8(out, static_cast<char32_t>((trigram >> shift) & MASK));
    return out;
}

} // namespace

std::string normalise(std::string_view text)
{
    std::string out;
    for (const std::u32string& word : words(text)) {
        if (!out.empty())
            out += ' ';
        for (const char32_t c : word)
            append_utf8(out, c);
    }
    return out;
}

TrigramSet trigram_set(std::string_view text)
{
    TrigramSet set;
    for (const std::u32string& word : words(text)) {
        // Example: "cat" pads to "  cat " and gives "  c", " ca", "cat" and "at "; a one-letter
        // word "a" gives "  a" and " a ".
        const std::u32string padded = U"  " + word + U" ";
        for (std::size_t i = 0; i + 3 <= padded.size(); ++i)
            set.push_back(pack(padded[i], padded[i + 1], padded[i + 2]));
    }
    // Sorting and removing duplicates are required: similarity() walks both sets as sorted lists,
    // and a duplicate in a query would be counted twice by TrigramIndex::similarities.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

std::set<std::string> trigrams(std::string_view text)
{
    std::set<std::string> texts;
    for (const std::uint64_t trigram : trigram_set(text))
        texts.insert(unpack(trigram));
    return texts;
}

double similarity(const TrigramSet& a, const TrigramSet& b)
{
    std::size_t shared = 0;
    auto left = a.begin();
    auto right = b.begin();
    // Merge walk over two sorted, duplicate-free sets, counting equal values once each, in time
    // linear in both sizes.
    while (left != a.end() && right != b.end()) {
        if (*left < *right) {
            ++left;
        } else if (*right < *left) {
            ++right;
        } else {
            ++shared;
            ++left;
            ++right;
        }
    }
    return shared_over_union(shared, a.size(), b.size());
}

double similarity(std::string_view a, std::string_view b)
{
    return similarity(trigram_set(a), trigram_set(b));
}

void TrigramIndex::add(const TrigramSet& trigrams)
{
    const auto number = static_cast<std::uint32_t>(m_sizes.size());
    m_sizes.push_back(static_cast<std::uint32_t>(trigrams.size()));
    for (const std::uint64_t trigram : trigrams)
        m_postings[trigram].push_back(number);
}

std::vector<double> TrigramIndex::similarities(const TrigramSet& query) const
{
    // Texts sharing no trigram with the query keep a count of 0 and score 0.
    std::vector<std::uint32_t> shared(m_sizes.size(), 0);
    for (const std::uint64_t trigram : query)
        if (const auto postings = m_postings.find(trigram); postings != m_postings.end())
            for (const std::uint32_t number : postings->second)
                ++shared[number];
    std::vector<double> scores(m_sizes.size());
    for (std::size_t number = 0; number < m_sizes.size(); ++number)
        scores[number] = shared_over_union(shared[number], query.size(), m_sizes[number]);
    return scores;
}

} // namespace fault_matching
