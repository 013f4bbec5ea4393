/*
 * Tests the audit service. serialize_details turns details into stored text, keeping key order, ",
 * " and ": " spacing and raw accents, and cuts it to 4096 characters. log writes an entry either
 * in a session it opens and commits itself, or inside a session and transaction handed in by the
 * caller. list_logs, count_logs and purge_older_than then read and trim the table. Every database
 * test holds a support::TestDatabase for its whole body and reads entries back through a fresh
 * session, so only committed rows are seen.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/text.h"
#include "db/session.h"
#include "services/audit.h"
#include "support/database.h"

using nlohmann::ordered_json;

namespace {

// Uses an empty filter and a limit of 1000, far above what any test writes, so the result is every
// committed entry.
std::vector<records::AuditLog> all_entries()
{
    db::Session session;
    return audit::list_logs(session, {}, 1000);
}

} // namespace

TEST(AuditDetails, JsonKeepsKeyOrderSpacingAndAccents)
{
    // Mixes a null, a nested object, a floating value and an array, with an accented string, to
    // pin how each kind is written.
    const ordered_json details = {{"username", "amélie"}, {"role", "admin"}, {"boutique_id", nullptr},
        {"changes", {{"actif", false}, {"montant", 1500.0}}}, {"repairs", {"ORV-AB12", "ORV-CD34"}}};
    // The expected text separates members with ", ", puts ": " after keys, keeps "é" unescaped and
    // writes 1500.0 with its decimal, so any change in these settings breaks this line.
    EXPECT_EQ(audit::serialize_details(details),
        R"({"username": "amélie", "role": "admin", "boutique_id": null, "changes": {"actif": false, "montant": 1500.0}, "repairs": ["ORV-AB12", "ORV-CD34"]})");
    // An empty object is still stored as "{}".
    EXPECT_EQ(audit::serialize_details(ordered_json::object()), "{}");
    // A monostate means no details at all and yields nullopt, not an empty string.
    EXPECT_EQ(audit::serialize_details(std::monostate{}), std::nullopt);
}

TEST(AuditDetails, DateTimesAreWrittenAsText)
{
    // datetime_value turns a parsed date-time into a text value; a whole second gets no fraction,
    // while the second value keeps its six-digit microseconds.
    const ordered_json details = {
        {"created_at", audit::datetime_value(*core::parse_datetime("2026-12-15 08:30:00"))},
        {"at", audit::datetime_value(*core::parse_datetime("2026-12-15 08:30:00.250000"))}};
    EXPECT_EQ(audit::serialize_details(details),
        R"({"created_at": "2026-12-15 08:30:00", "at": "2026-12-15 08:30:00.250000"})");
}

TEST(AuditDetails, LongDetailsAreCutTo4096Characters)
{
    // 5000 one-byte characters come back as exactly 4096 bytes.
    EXPECT_EQ(audit::serialize_details(std::string(5000, 'x'))->size(), 4096u);
    // The "é" sits at position 3000, inside the kept part, so the cut text is 4096 characters but
    // 4097 bytes; utf8_length checks that the limit is counted in characters.
    const ordered_json big = {{"note", std::string(3000, 'e') + "é" + std::string(2000, 'e')}};
    const std::string stored = *audit::serialize_details(big);
    EXPECT_EQ(core::utf8_length(stored), 4096u);
}

TEST(AuditLog, OwnSessionModeCommitsTheEntry)
{
    support::TestDatabase database;
    // No user is given, so user_id stays null; with no session pointer, log opens and commits its
    // own.
    EXPECT_TRUE(audit::log({.action = "user.created", .entity = "user", .entity_id = 3,
        .details = ordered_json{{"username", "awa"}, {"role", "caissier"}, {"boutique_id", nullptr}}}));
    const auto entries = all_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].action, "user.created");
    EXPECT_EQ(entries[0].user_id, std::nullopt);
    EXPECT_EQ(entries[0].entity_id, 3);
    // The stored text follows the same spacing and key order as serialize_details.
    EXPECT_EQ(entries[0].details, R"({"username": "awa", "role": "caissier", "boutique_id": null})");
}

TEST(AuditLog, CallerModeFollowsTheCallersTransaction)
{
    support::TestDatabase database;
    {
        db::Session session;
        // log is handed the caller's session and writes inside its open transaction, so it makes
        // no commit of its own.
        db::Transaction tx(session);
        EXPECT_TRUE(audit::log({.action = "client.deleted"}, &session));
        // Rolled back with the caller's work.
    }
    EXPECT_TRUE(all_entries().empty());
    {
        db::Session session;
        db::Transaction tx(session);
        EXPECT_TRUE(audit::log({.action = "repair.deleted", .ip_address = "10.0.0.7"}, &session));
        // Only this commit makes the entry visible to the fresh session in all_entries.
        tx.commit();
    }
    ASSERT_EQ(all_entries().size(), 1u);
    EXPECT_EQ(all_entries()[0].ip_address, "10.0.0.7");
}

TEST(AuditLog, DatabaseFailureAnswersFalseAndTheCallerGoesOn)
{
    support::TestDatabase database;
    db::Session session;
    // Dropping the table makes every insert by log fail; the caller's transaction opens
    // afterwards.
    session.execute("DROP TABLE audit_logs");
    db::Transaction tx(session);
    session.execute("CREATE TABLE notes_caller (id INTEGER)");
    // The failure comes back as false instead of an exception, and the caller's transaction stays
    // usable: the insert and commit below still take effect, as the count of 1 shows.
    EXPECT_FALSE(audit::log({.action = "invoice.paid"}, &session));
    session.execute("INSERT INTO notes_caller (id) VALUES (1)");
    tx.commit();
    EXPECT_EQ(support::query_int(session, "SELECT COUNT(*) FROM notes_caller"), 1);
    // Own-session mode also answers false on the same failure.
    EXPECT_FALSE(audit::log({.action = "invoice.paid"}));
}

TEST(AuditLog, ListAndCountFilterByEveryCriterion)
{
    support::TestDatabase database;
    // Four entries share entity "invoice" 9, and three of their actions start with "auth.".
    for (const char* action : {"auth.login.success", "auth.login.fail", "auth.login.locked", "invoice.paid"})
        audit::log({.action = action, .entity = "invoice", .entity_id = 9});
    // Matches "auth_" through the underscore wildcard but not "auth.", which gives the counts of 3
    // and 4 below.
    audit::log({.action = "authxlogin", .entity = "user", .entity_id = 1});
    db::Session session;
    EXPECT_EQ(audit::count_logs(session, {.action_prefix = "auth."}), 3);
    EXPECT_EQ(audit::count_logs(session, {.action_prefix = "AUTH."}), 3);  // LIKE ignores ASCII case
    EXPECT_EQ(audit::count_logs(session, {.action_prefix = "auth_"}), 4);  // "_" is a wildcard
    EXPECT_EQ(audit::count_logs(session, {.entity = "invoice", .entity_id = 9}), 4);
    // A start one hour in the future leaves nothing to count.
    EXPECT_EQ(audit::count_logs(session, {.since = core::now_utc() + std::chrono::hours(1)}), 0);

    // Newest first, the "auth." entries are locked, fail and success; an offset of 1 skips locked
    // and a limit of 2 keeps fail and success.
    const auto page = audit::list_logs(session, {.action_prefix = "auth."}, 2, 1);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].action, "auth.login.fail");  // newest first, one skipped
    EXPECT_EQ(page[1].action, "auth.login.success");
}

TEST(AuditLog, PurgeDeletesOnlyOldEntries)
{
    support::TestDatabase database;
    audit::log({.action = "recent"});
    db::Session session;
    // Written directly with an old created_at in the stored text form, microseconds included.
    session.execute("INSERT INTO audit_logs (action, created_at) VALUES ('old', '2020-01-01 00:00:00.000000')");
    // With a 30-day cutoff only 'old' qualifies; the return value is the number of rows deleted.
    EXPECT_EQ(audit::purge_older_than(session, 30), 1);
    ASSERT_EQ(all_entries().size(), 1u);
    EXPECT_EQ(all_entries()[0].action, "recent");
}
