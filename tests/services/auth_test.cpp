/*
 * Tests the auth service. It covers bcrypt password hashing and checking, and signed session
 * tokens, which start with the user id and a dot and are checked against the installed secret key
 * and a 43200-second lifetime. It also covers the base64url codec without padding, and CheckGate,
 * which runs a limited number of sign-in checks at once, queues a few more and refuses the rest
 * with SignInBusy. Token tests install their key before making or reading tokens, because reading
 * checks against the key installed at that moment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/base64.h"
#include "core/config.h"
#include "services/auth.h"
#include "support/values.h"
#include "support/wait.h"

using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono;

namespace {

using support::at;

// Installs a default Config with only secret_key set, replacing the whole current config.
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
    // The "$2b$12$" prefix marks bcrypt variant 2b at cost 12.
    EXPECT_EQ(hashed.substr(0, 7), "$2b$12$");
    EXPECT_TRUE(auth::verify_password("Kadrix2026!", hashed));
    EXPECT_FALSE(auth::verify_password("kadrix2026!", hashed));
    EXPECT_NE(auth::hash_password("Kadrix2026!"), hashed);  // a fresh salt each time
}

TEST(Passwords, EmptyOrMalformedNeverVerify)
{
    const std::string hashed = auth::hash_password("motdepasse1");
    // An empty password is refused even against a valid hash.
    EXPECT_FALSE(auth::verify_password("", hashed));
    EXPECT_FALSE(auth::verify_password("motdepasse1", ""));
    // A truncated hash body, text that is no hash, and a valid hash missing its last character are
    // all refused rather than raising.
    EXPECT_FALSE(auth::verify_password("motdepasse1", "$2b$12$tropcourt"));
    EXPECT_FALSE(auth::verify_password("motdepasse1", "pas un hash"));
    EXPECT_FALSE(auth::verify_password("motdepasse1", hashed.substr(0, hashed.size() - 1)));
}

TEST(SessionToken, ValidTokenGivesTheUserId)
{
    install_key("clé-de-test");
    const core::DateTime issued = at("2026-12-15 08:00:00");
    const std::string token = auth::make_session_token(42, issued);
    // The user id is readable in plain text at the head of the token.
    EXPECT_EQ(token.substr(0, 3), "42.");
    EXPECT_EQ(auth::read_session_token(token, issued), 42);
    // Exactly 43200 seconds (12 hours) after issue is still accepted, so the limit is inclusive.
    EXPECT_EQ(auth::read_session_token(token, issued + seconds(43200)), 42);
}

TEST(SessionToken, RejectsForeignExpiredFutureAndMalformedTokens)
{
    install_key("clé-de-test");
    const core::DateTime issued = at("2026-12-15 08:00:00");
    const std::string token = auth::make_session_token(42, issued);
    // Only the id is changed, so the signature no longer matches the content.
    const std::string tampered = "43" + token.substr(2);
    const std::string future = auth::make_session_token(42, issued + seconds(5));
    std::string not_a_number = token;
    not_a_number.replace(0, 2, "ab");

    // One second past the 12-hour lifetime is expired.
    EXPECT_EQ(auth::read_session_token(token, issued + seconds(43201)), std::nullopt);
    // A token issued 5 seconds after the reading time is refused as coming from the future.
    EXPECT_EQ(auth::read_session_token(future, issued), std::nullopt);
    EXPECT_EQ(auth::read_session_token(tampered, issued), std::nullopt);
    // Empty, missing parts, a bad middle part and an unsigned shape must all answer nullopt
    // without throwing.
    for (const char* garbage : {"", ".", "..", "42", "42.abc", "42.!!.sig", "42.AAAA.AAAA"})
        EXPECT_EQ(auth::read_session_token(garbage, issued), std::nullopt) << garbage;

    // Once the key changes, a token signed under the old key no longer verifies.
    install_key("une autre clé");
    EXPECT_EQ(auth::read_session_token(token, issued), std::nullopt);
}

TEST(Base64Url, RoundTripsWithoutPadding)
{
    // Lengths 0 to 3 cover every remainder modulo 3, and the last input has high-bit bytes and an
    // embedded zero byte.
    for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
             std::string("\xff\xfe\x00\x01", 4)}) {
        const std::string encoded = core::base64url_encode(bytes, core::Padding::Drop);
        EXPECT_THAT(encoded, Not(HasSubstr("=")));
        EXPECT_EQ(core::base64url_decode(encoded), bytes);
    }
    // The bytes 0xfb 0xff split into 6-bit groups 62, 63 and 60, which standard base64 writes
    // "+/8"; the url alphabet gives "-_8", and the "=" is dropped.
    EXPECT_EQ(core::base64url_encode("\xfb\xff", core::Padding::Drop), "-_8");
    // An "=" inside the text is rejected rather than skipped.
    EXPECT_EQ(core::base64url_decode("a=b"), std::nullopt);
}

TEST(CheckGate, RunsItsLimitAtOnceQueuesAFewAndRefusesTheRest)
{
    // Built as (1, 1): the test shows one check running and one queued at a time.
    auth::CheckGate gate(1, 1);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first_running = false;
    std::atomic<bool> second_done = false;
    std::thread first([&] {
        // The first check holds the only running slot until the promise is fulfilled.
        gate.run([&] {
            first_running = true;
            released.wait();
            return true;
        });
    });
    // Waits until the first check really runs, so the second one has to queue.
    ASSERT_TRUE(support::wait_until([&] { return first_running.load(); }, 10s));
    std::thread second([&] {
        gate.run([] { return true; });
        second_done = true;
    });
    // The second thread is now blocked inside run and counted by waiting().
    ASSERT_TRUE(support::wait_until([&] { return gate.waiting() == 1; }, 10s));

    // With the slot and the queue both full, a third call throws SignInBusy at once instead of
    // waiting.
    EXPECT_THROW(gate.run([] { return true; }), auth::SignInBusy);
    EXPECT_FALSE(second_done);
    // Releasing the first check lets it finish, and the queued one then runs.
    release.set_value();
    first.join();
    second.join();
    EXPECT_TRUE(second_done);
    EXPECT_EQ(gate.waiting(), 0);
    EXPECT_TRUE(gate.run([] { return true; }));  // a check that throws would not keep its place either
    // The check's exception passes through run with its own type.
    EXPECT_THROW(gate.run([]() -> bool { throw std::runtime_error("panne"); }), std::runtime_error);
    // run hands back the check's own result, and gets a slot right after a throw, so the slot was
    // given back.
    EXPECT_FALSE(gate.run([] { return false; }));
}

TEST(CheckGate, BusyMessageAsksToComeBackLater)
{
    // The exact user-facing text is pinned here.
    EXPECT_STREQ(auth::SignInBusy().what(), "Trop de connexions en cours : réessayez dans quelques secondes.");
}
