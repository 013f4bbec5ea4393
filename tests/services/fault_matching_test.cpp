/*
 * Checks the text matching behind the fault search: normalise lower-cases, including accented
 * capitals, and collapses any white space, no-break space included; trigrams pads each word with
 * two spaces in front and one behind and keeps distinct three-character pieces, counted in
 * characters; similarity divides shared trigrams by their union, is symmetric and gives zero when
 * either side is empty. TrigramIndex must reproduce similarity exactly for every stored text, in
 * insertion order.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "services/fault_matching.h"

using fault_matching::normalise;
using fault_matching::similarity;
using fault_matching::trigrams;
using Trigrams = std::set<std::string>;

TEST(FaultMatching, NormalisesCaseAndWhiteSpace)
{
    EXPECT_EQ(normalise("  Écran\tNOIR \n après  CHUTE "), "écran noir après chute");
    EXPECT_EQ(normalise("écran\u00a0noir"), "écran noir");  // a no-break space is white space too
    EXPECT_EQ(normalise(" \t\n"), "");
}

TEST(FaultMatching, TrigramsOfPaddedWords)
{
    struct Case {
        const char* text;
        Trigrams expected;
    };
    // A word of n characters yields n + 1 trigrams: "mo" padded to "  mo " gives three.
    const Case cases[] = {
        {"mo", {"  m", " mo", "mo "}},
        {"a", {"  a", " a "}},
        {"a b", {"  a", " a ", "  b", " b "}},
        {"MO  mo", {"  m", " mo", "mo "}},                       // duplicates count once
        {"été", {"  é", " ét", "été", "té "}},                   // characters, not bytes
        {"l'écran", {"  l", " l'", "l'é", "'éc", "écr", "cra", "ran", "an "}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trigrams(c.text), c.expected);
    }
}

TEST(FaultMatching, SimilarityIsSharedOverUnion)
{
    struct Case {
        const char* a;
        const char* b;
        double expected;
    };
    // "ab" has 3 trigrams and "cdefgh" 7, so 3/10; "abc" and "xyz" give 4 each and "q" 2, hence
    // 8/10 and 4/10.
    const Case cases[] = {
        {"écran noir", "écran noir", 1.0},
        {"Écran  NOIR ", "écran noir", 1.0},
        {"écran noir", "", 0.0},
        {"écran noir", "   ", 0.0},
        {"", "", 0.0},
        {"ab", "ab cdefgh", 3.0 / 10.0},
        {"abc xyz", "abc xyz q", 8.0 / 10.0},
        {"abc xyz", "abc q", 4.0 / 10.0},
        {"mo", "xy", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_DOUBLE_EQ(similarity(c.a, c.b), c.expected);
        EXPECT_DOUBLE_EQ(similarity(c.b, c.a), c.expected);
    }
}

TEST(FaultMatching, SymptomsDifferingInTheirLastWordScoreBetweenZeroAndOne)
{
    // Shared: the trigrams of "ne" and "charge"; apart: those of "plus" and "pas".
    const double score = similarity("ne charge plus", "ne charge pas");
    // "ne" and "charge" share 3 + 7 trigrams, and "plus" and "pas" also share "  p", giving 11
    // shared over 10 + 5 + 4 − 1 = 18.
    EXPECT_DOUBLE_EQ(score, 11.0 / 18.0);
}

TEST(FaultMatching, InvalidUtf8IsReadAsReplacementCharacters)
{
    // Each invalid byte becomes the replacement character, so two different invalid bytes compare
    // equal.
    EXPECT_EQ(normalise("a\xff" "b"), "a\xef\xbf\xbd" "b");
    EXPECT_DOUBLE_EQ(similarity("a\xff" "b", "a\xfe" "b"), 1.0);
}

TEST(FaultMatching, IndexScoresEqualPairwiseSimilarity)
{
    const std::vector<std::string> texts = {"écran noir", "ne charge plus", "", "ab cd efghijklmnopq",
        "Écran noir après chute", "mo", "noir noir noir", "   "};
    fault_matching::TrigramIndex index;
    for (const std::string& text : texts)
        index.add(fault_matching::trigram_set(text));
    // Empty and blank texts still take an index slot, keeping scores aligned with the insertion
    // order.
    ASSERT_EQ(index.size(), texts.size());

    for (const char* query : {"écran noir", "ab cd", "", "charge", "xyz"}) {
        SCOPED_TRACE(query);
        const std::vector<double> scores = index.similarities(fault_matching::trigram_set(query));
        ASSERT_EQ(scores.size(), texts.size());
        // Exact equality rather than approximate: the index must compute the very same double as
        // similarity.
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(scores[i], similarity(query, texts[i])) << texts[i];
    }
}
