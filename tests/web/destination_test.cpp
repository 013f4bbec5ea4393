#include <gtest/gtest.h>

#include "web/routes_auth.h"

TEST(SafeDestination, AcceptsOnlyPathsOfThisSite)
{
    struct Case {
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        {"/repairs", "/repairs"},
        {"  /repairs?status=prêt&page=2 ", "/repairs?status=prêt&page=2"},
        {"/", "/"},
        {"", "/dashboard"},
        {"   ", "/dashboard"},
        {"//evil.example/x", "/dashboard"},
        {"/\\evil.example", "/dashboard"},
        {"https://evil.example/", "/dashboard"},
        {"repairs", "/dashboard"},
        {"/repairs\tx", "/dashboard"},
        {"/repairs\nLocation: x", "/dashboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(web::destination_sure(c.requested), c.expected);
    }
}
