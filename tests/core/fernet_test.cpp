#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "core/base64.h"
#include "core/fernet.h"

namespace fernet = core::fernet;
using std::chrono::seconds;
using std::chrono::sys_seconds;

namespace {

// The published vectors of the Fernet format (generate.json, verify.json and invalid.json, version 0x80). Their
// times are 1985-10-26 01:20:00 and 01:20:01 at -07:00.
constexpr std::string_view SECRET = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
constexpr std::string_view HELLO_TOKEN =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";
constexpr std::uint64_t GENERATED_AT = 499162800;
const sys_seconds VERIFIED_AT{seconds(499162801)};
constexpr seconds VECTOR_TTL{60};

struct InvalidCase {
    std::string_view desc;
    std::string_view token;
    sys_seconds now;
};

const InvalidCase INVALID[] = {
    {"incorrect mac",
        "gAAAAAAdwJ6xAAECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPAl1-szkFVzXTuGb4hR8AKtwcaX1YdykQUFBQUFBQUFBQQ==",
        VERIFIED_AT},
    {"too short", "gAAAAAAdwJ6xAAECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPA==", VERIFIED_AT},
    {"invalid base64",
        "%%%%%%%%%%%%%AECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPAl1-szkFVzXTuGb4hR8AKtwcaX1YdykRtfsH-p1YsUD2Q==",
        VERIFIED_AT},
    {"payload size not multiple of block size",
        "gAAAAAAdwJ6xAAECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPOm73QeoCk9uGib28Xe5vz6oxq5nmxbx_v7mrfyudzUm",
        VERIFIED_AT},
    {"payload padding error",
        "gAAAAAAdwJ6xAAECAwQFBgcICQoLDA0ODz4LEpdELGQAad7aNEHbf-JkLPIpuiYRLQ3RtXatOYREu2FWke6CnJNYIbkuKNqOhw==",
        VERIFIED_AT},
    {"far-future TS (unacceptable clock skew)",
        "gAAAAAAdwStRAAECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPAnja1xKYyhd-Y6mSkTOyTGJmw2Xc2a6kBd-iX9b_qXQcw==",
        VERIFIED_AT},
    {"expired TTL",
        "gAAAAAAdwJ6xAAECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPAl1-szkFVzXTuGb4hR8AKtwcaX1YdykRtfsH-p1YsUD2Q==",
        sys_seconds{seconds(499162891)}},
    {"incorrect IV (causes padding error)",
        "gAAAAAAdwJ6xBQECAwQFBgcICQoLDA0OD3HkMATM5lFqGaerZ-fWPAkLhFLHpGtDBRLRTZeUfWgHSv49TF2AUEZ1TIvcZjK1zQ==",
        VERIFIED_AT},
    {"trailing characters after b64 padding",
        "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==trailingdata",
        VERIFIED_AT},
    {"invalid characters in b64",
        "*gAAAAAAdwJ6wAAECAwQFBgcI!CQoLDA0ODy021?cpGVWKZ_eEwC@GM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==",
        VERIFIED_AT},
    {"invalid non-urlsafe characters in b64",
        "gAAAAAAdwJ6wAAEC/AwQFBgcICQoLDA0ODy+021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==",
        VERIFIED_AT},
};

} // namespace

TEST(Fernet, GeneratesThePublishedToken)
{
    const fernet::Iv iv{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(fernet::encrypt_at(SECRET, "hello", GENERATED_AT, iv), HELLO_TOKEN);
}

TEST(Fernet, VerifiesThePublishedToken)
{
    const auto decrypted = fernet::decrypt(SECRET, HELLO_TOKEN, VECTOR_TTL, VERIFIED_AT);
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(decrypted->plaintext, "hello");
    EXPECT_EQ(decrypted->timestamp, GENERATED_AT);
}

TEST(Fernet, RefusesThePublishedInvalidTokens)
{
    for (const InvalidCase& c : INVALID) {
        SCOPED_TRACE(c.desc);
        EXPECT_FALSE(fernet::decrypt(SECRET, c.token, VECTOR_TTL, c.now));
    }
}

TEST(Fernet, WithoutTimeToLiveAnOldTokenStillOpens)
{
    const auto decrypted = fernet::decrypt(SECRET, HELLO_TOKEN);
    ASSERT_TRUE(decrypted);
    EXPECT_EQ(decrypted->plaintext, "hello");
}

TEST(Fernet, RoundTripsBinaryDataOfEveryPaddingLength)
{
    const std::string key = fernet::generate_key();
    EXPECT_EQ(key.size(), 44u);
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>(i * 7);
        const std::string token = fernet::encrypt(key, data);
        const auto decrypted = fernet::decrypt(key, token, seconds(60));
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(decrypted->plaintext, data);
    }
}

TEST(Fernet, AnotherKeyOrOneAlteredByteIsRefused)
{
    const std::string key = fernet::generate_key();
    const std::string token = fernet::encrypt(key, "sauvegarde");
    EXPECT_FALSE(fernet::decrypt(fernet::generate_key(), token));

    std::string bytes = *core::base64url_decode(token);
    bytes[30] = static_cast<char>(bytes[30] ^ 0x01);
    EXPECT_FALSE(fernet::decrypt(key, core::base64url_encode(bytes)));
}

TEST(Fernet, MalformedKeyIsAProgrammingError)
{
    EXPECT_THROW(fernet::encrypt("trop-courte", "x"), std::invalid_argument);
    EXPECT_THROW(fernet::decrypt("", HELLO_TOKEN), std::invalid_argument);
}

// Expected keys computed with an independent PBKDF2-HMAC-SHA256 (Python's hashlib.pbkdf2_hmac) and base64url.
TEST(Fernet, BackupKeyIsDerivedFromTheSecretKey)
{
    EXPECT_EQ(fernet::backup_key("test-secret-key"), "WjCUo0aZ2pswxrpcqRlzeW3scMBu_O3Sy7WYr5DlxwY=");
    EXPECT_EQ(fernet::backup_key("clé-secrète-été"), "1kO6a2YNI9zHxvOnQd4ukliWQfYHaHqMvdgKp3CW7-o=");
    const std::string token = fernet::encrypt(fernet::backup_key("test-secret-key"), "gzip");
    EXPECT_FALSE(fernet::decrypt(fernet::backup_key("autre-clé"), token));
}

TEST(CoreBase64Url, EncodesAndDecodesWithOrWithoutPadding)
{
    struct Case {
        std::string_view bytes, padded, bare;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff", "-_8=", "-_8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padded);
        EXPECT_EQ(core::base64url_encode(c.bytes), c.padded);
        EXPECT_EQ(core::base64url_encode(c.bytes, core::Padding::Drop), c.bare);
        EXPECT_EQ(core::base64url_decode(c.padded), std::string(c.bytes));
        EXPECT_EQ(core::base64url_decode(c.bare), std::string(c.bytes));
    }
    for (std::string_view bad : {"Z", "Zg=a", "Z=g=", "Zm8+", "Zm 8"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(core::base64url_decode(bad));
    }
}
