#include <gtest/gtest.h>

#include <chrono>

#include "core/config.h"
#include "services/auth.h"
#include "support/values.h"

using namespace std::chrono;

namespace {

using support::at;

void install_key(const std::string& key)
{
    core::Config c;
    c.secret_key = key;
    core::install_config(c);
}

} // namespace

TEST(Passwords, HashIsBcrypt2bCost12AndVerifies)
{
    const std::string hashed = auth::hash_password("Kadrix2026!");
    EXPECT_EQ(hashed.substr(0, 7), "$2b$12$");
    EXPECT_TRUE(auth::verify_password("Kadrix2026!", hashed));
    EXPECT_FALSE(auth::verify_password("kadrix2026!", hashed));
    EXPECT_NE(auth::hash_password("Kadrix2026!"), hashed);  // a fresh salt each time
}

TEST(Passwords, EmptyOrMalformedNeverVerify)
{
    const std::string hashed = auth::hash_password("motdepasse1");
    EXPECT_FALSE(auth::verify_password("", hashed));
    EXPECT_FALSE(auth::verify_password("motdepasse1", ""));
    EXPECT_FALSE(auth::verify_password("motdepasse1", "$2b$12$tropcourt"));
    EXPECT_FALSE(auth::verify_password("motdepasse1", "pas un hash"));
    EXPECT_FALSE(auth::verify_password("motdepasse1", hashed.substr(0, hashed.size() - 1)));
}

TEST(SessionToken, ValidTokenGivesTheUserId)
{
    install_key("clé-de-test");
    const core::DateTime issued = at("2026-12-15 08:00:00");
    const std::string token = auth::make_session_token(42, issued);
    EXPECT_EQ(token.substr(0, 3), "42.");
    EXPECT_EQ(auth::read_session_token(token, issued), 42);
    EXPECT_EQ(auth::read_session_token(token, issued + seconds(43200)), 42);
}

TEST(SessionToken, RejectsForeignExpiredFutureAndMalformedTokens)
{
    install_key("clé-de-test");
    const core::DateTime issued = at("2026-12-15 08:00:00");
    const std::string token = auth::make_session_token(42, issued);
    const std::string tampered = "43" + token.substr(2);
    const std::string future = auth::make_session_token(42, issued + seconds(5));
    std::string not_a_number = token;
    not_a_number.replace(0, 2, "ab");

    EXPECT_EQ(auth::read_session_token(token, issued + seconds(43201)), std::nullopt);
    EXPECT_EQ(auth::read_session_token(future, issued), std::nullopt);
    EXPECT_EQ(auth::read_session_token(tampered, issued), std::nullopt);
    for (const char* garbage : {"", ".", "..", "42", "42.abc", "42.!!.sig", "42.AAAA.AAAA"})
        EXPECT_EQ(auth::read_session_token(garbage, issued), std::nullopt) << garbage;

    install_key("une autre clé");
    EXPECT_EQ(auth::read_session_token(token, issued), std::nullopt);
}

TEST(Base64Url, RoundTripsWithoutPadding)
{
    for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
             std::string("\xff\xfe\x00\x01", 4)}) {
        const std::string encoded = auth::base64url_encode(bytes);
        EXPECT_EQ(encoded.find('='), std::string::npos);
        EXPECT_EQ(auth::base64url_decode(encoded), bytes);
    }
    EXPECT_EQ(auth::base64url_encode("\xfb\xff"), "-_8");
    EXPECT_EQ(auth::base64url_decode("a=b"), std::nullopt);
}
