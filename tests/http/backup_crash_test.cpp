/*
 * Checks that killing a server process in the middle of an encrypted backup leaves a database that
 * passes SQLite's integrity check, with every backup record naming an existing file whose SHA-256
 * matches. The database is first padded with random blobs so that the backup lasts long enough to
 * be interrupted. The server then runs as a separate process and is asked for a backup through the
 * admin form. It is killed as soon as a .tmp_ file appears in the backups folder, and the database
 * is opened directly once the process is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "services/backup_files.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* ADMIN_PASSWORD = "Kadrix-crash-2026";

/// A database heavy enough for a backup to take a while: rows of random bytes, which compress slowly.
void add_ballast(const fs::path& file, int megabytes)
{
    // Creates the database file before the server first opens it.
    SQLite::Database database(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec("CREATE TABLE ballast (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
    // A fixed seed makes the ballast identical on every run.
    std::mt19937_64 random(42);
    std::string block(64 * 1024, '\0');
    SQLite::Statement insert(database, "INSERT INTO ballast (bytes) VALUES (:bytes)");
    // All inserts go into one transaction.
    database.exec("BEGIN");
    // Sixteen blocks of 64 KiB make one megabyte, so 24 megabytes means 384 inserts.
    for (int i = 0; i < megabytes * 16; ++i) {
        for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
            const std::uint64_t value = random();
            // Refills the block 8 bytes at a time with fresh random words, so no two rows are
            // alike.
            block.replace(at, 8, reinterpret_cast<const char*>(&value), 8);
        }
        // bindNoCopy points at block's own buffer, which must stay unchanged until exec has run;
        // reset then lets the statement run again.
        insert.bindNoCopy(":bytes", block.data(), static_cast<int>(block.size()));
        insert.exec();
        insert.reset();
    }
    database.exec("COMMIT");
}

bool scratch_file_in(const fs::path& folder)
{
    std::error_code error;
    // A folder that does not exist yet sets error and yields no entries, so the answer stays false
    // until the folder is there.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(".tmp_"))
            return true;
    return false;
}

} // namespace

TEST(BackupCrash, KillingTheServerDuringABackupLeavesTheDatabaseIntactAndNoRecordOfAnUnfinishedFile)
{
    support::TempDir data_dir;
    add_ballast(data_dir / "orva.db", 24);
    {
        support::ServerProcess server(data_dir.path(), {std::string("ORVA_ADMIN_PASSWORD=") + ADMIN_PASSWORD});
        ASSERT_TRUE(server.answers(60s));
        support::HttpClient admin(server.port());
        ASSERT_EQ(admin.post_form("/login", {{"username", "kadrix"}, {"password", ADMIN_PASSWORD}}).status, 303);
        ASSERT_EQ(admin.post_form("/admin/backups/create", {{"encrypt", "on"}}).status, 303);
        // Waits up to 60 seconds for the scratch file that shows the backup is under way, then
        // kills the server at once.
        ASSERT_TRUE(support::wait_until([&] { return scratch_file_in(data_dir / "backups"); }, 60s));
        server.kill_now();
    }

    SQLite::Database database((data_dir / "orva.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(database, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getColumn(0).getString(), "ok");
    // Whenever the kill fell, a record names a complete file: its checksum matches.
    SQLite::Statement records(database, "SELECT filename, sha256 FROM backup_records");
    // A run with no records at all also passes, since the loop then checks nothing.
    while (records.executeStep()) {
        const fs::path file = data_dir / "backups" / records.getColumn(0).getString();
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(backup_files::sha256_file(file), records.getColumn(1).getString()) << file;
    }
}
