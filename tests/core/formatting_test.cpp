#include <gtest/gtest.h>

#include <chrono>

#include "core/formatting.h"

TEST(Formatting, AmountsAreWholeWithBlankSeparatedThousands)
{
    struct Case {
        double amount;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0"}, {999.0, "999"}, {1000.0, "1 000"}, {12345.0, "12 345"}, {1234567.0, "1 234 567"},
        {2.5, "2"}, {3.5, "4"}, {17500.5, "17 500"}, {-1234.0, "-1 234"}, {-0.4, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(core::format_amount(c.amount), c.expected);
    }
}

TEST(Formatting, DayIsWrittenTheFrenchWay)
{
    using namespace std::chrono;
    const core::DateTime value = sys_days{2026y / March / 7} + 23h + 59min;
    EXPECT_EQ(core::format_day(value), "07/03/2026");
}

TEST(Formatting, MomentIsTheDayAndTheMinuteBegun)
{
    using namespace std::chrono;
    const core::DateTime value = sys_days{2026y / March / 7} + 9h + 5min + 59s + 999999us;
    EXPECT_EQ(core::format_moment(value), "07/03/2026 09:05");
    EXPECT_EQ(core::format_moment(sys_days{1999y / December / 31} + 23h + 59min), "31/12/1999 23:59");
}
