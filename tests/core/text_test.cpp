#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/text.h"

TEST(Text, CaseChangesCoverFrenchLetters)
{
    EXPECT_EQ(core::to_upper_utf8("côte d'ivoire é"), "CÔTE D'IVOIRE É");
    EXPECT_EQ(core::to_lower_utf8("ÉTATS-UNIS"), "états-unis");
    EXPECT_EQ(core::to_upper_ascii("é"), "é");
}

TEST(Text, Utf8LengthsCountCodePoints)
{
    EXPECT_EQ(core::utf8_length("prêt"), 4u);
    EXPECT_EQ(core::utf8_prefix("prêt à livrer", 4), "prêt");
    EXPECT_EQ(core::utf8_prefix("abc", 10), "abc");
}

TEST(Text, NumbersParseOnlyWholeTexts)
{
    EXPECT_EQ(core::parse_int("42"), 42);
    EXPECT_EQ(core::parse_int("-7"), -7);
    EXPECT_EQ(core::parse_int("4x"), std::nullopt);
    EXPECT_EQ(core::parse_int(""), std::nullopt);
    EXPECT_EQ(core::parse_double("8.5"), 8.5);
    EXPECT_EQ(core::parse_double("huit"), std::nullopt);
}

TEST(Clock, StoredFormRoundTripsAndCurrentTimestampFormIsRead)
{
    const auto value = core::parse_datetime("2026-12-15 08:30:05.000123");
    ASSERT_TRUE(value);
    EXPECT_EQ(core::format_datetime(*value), "2026-12-15 08:30:05.000123");
    const auto whole = core::parse_datetime("2026-12-15 08:30:05");
    ASSERT_TRUE(whole);
    EXPECT_EQ(core::format_datetime(*whole), "2026-12-15 08:30:05.000000");
    EXPECT_EQ(core::format_datetime_short(*whole), "2026-12-15 08:30:05");
    EXPECT_EQ(core::parse_datetime("2026-02-30 00:00:00"), std::nullopt);
    EXPECT_EQ(core::parse_datetime("hier"), std::nullopt);
}
