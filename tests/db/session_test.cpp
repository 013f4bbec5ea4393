#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/session.h"
#include "support/database.h"
#include "support/temp_dir.h"

using ::testing::HasSubstr;

namespace {

std::string pragma_text(db::Session& session, const std::string& name)
{
    SQLite::Statement query = session.prepare("PRAGMA " + name);
    EXPECT_TRUE(query.executeStep());
    return query.getColumn(0).getString();
}

void create_notes(db::Session& session)
{
    session.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
}

void insert_note(db::Session& session, const std::string& body)
{
    SQLite::Statement insert = session.prepare("INSERT INTO notes (body) VALUES (:body)");
    insert.bind(":body", body);
    insert.exec();
}

std::int64_t count_notes(db::Session& session)
{
    return support::query_int(session, "SELECT COUNT(*) FROM notes");
}

std::int64_t count_notes(db::Pool& pool)
{
    db::Session reader(pool);
    return count_notes(reader);
}

/// Makes a VFS without shared memory the default for the guard's lifetime: a file system on which WAL cannot work.
class NoSharedMemoryFileSystem {
public:
    NoSharedMemoryFileSystem() { sqlite3_vfs_register(sqlite3_vfs_find("unix-dotfile"), 1); }
    ~NoSharedMemoryFileSystem() { sqlite3_vfs_register(m_previous, 1); }
    NoSharedMemoryFileSystem(const NoSharedMemoryFileSystem&) = delete;
    NoSharedMemoryFileSystem& operator=(const NoSharedMemoryFileSystem&) = delete;

private:
    sqlite3_vfs* m_previous = sqlite3_vfs_find(nullptr);
};

class SessionTest : public ::testing::Test {
protected:
    support::TempDir dir;
    db::Pool pool{dir / "orva.db"};
};

TEST_F(SessionTest, NewConnectionRunsThePragmas)
{
    db::Session session(pool);
    EXPECT_EQ(pragma_text(session, "foreign_keys"), "1");
    EXPECT_EQ(pragma_text(session, "busy_timeout"), "10000");
    EXPECT_EQ(pragma_text(session, "journal_mode"), "wal");
    EXPECT_EQ(pragma_text(session, "synchronous"), "2");  // FULL: a commit survives a power cut
    EXPECT_EQ(pragma_text(session, "cache_size"), "-8192");
}

/// The message of the error that opening a session on that file throws.
std::string open_error(const std::filesystem::path& file)
{
    db::Pool pool(file);
    try {
        db::Session session(pool);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    ADD_FAILURE() << "opened " << file;
    return {};
}

TEST_F(SessionTest, AFileThatCannotBeOpenedIsNamedWithTheCause)
{
    const std::filesystem::path file = dir / "absent" / "orva.db";
    EXPECT_EQ(open_error(file), "Base de données " + file.string() + " : impossible d'ouvrir le fichier : le dossier "
            + (dir / "absent").string() + " n'existe pas (unable to open database file)");
    std::filesystem::create_directory(dir / "folder.db");
    EXPECT_EQ(open_error(dir / "folder.db"), "Base de données " + (dir / "folder.db").string()
            + " : impossible d'ouvrir le fichier : ce chemin est un dossier (unable to open database file)");
}

TEST_F(SessionTest, AFileThatIsNoDatabaseIsNamedAtOnce)
{
    const std::filesystem::path file = dir / "notes.db";
    std::ofstream(file) << std::string(8192, 'x');
    const std::string message = open_error(file);
    EXPECT_TRUE(message.starts_with("Base de données " + file.string() + " : ce fichier n'est pas une base"))
        << message;
    EXPECT_THAT(message, HasSubstr("file is not a database"));
}

TEST_F(SessionTest, FileSystemWithoutWalKeepsTheDefaultJournalAndWorks)
{
    const NoSharedMemoryFileSystem no_wal;
    db::Pool plain_pool(dir / "plain.db");
    db::Session session(plain_pool);
    EXPECT_EQ(pragma_text(session, "journal_mode"), "delete");
    EXPECT_EQ(pragma_text(session, "foreign_keys"), "1");
    EXPECT_EQ(pragma_text(session, "busy_timeout"), "10000");
    create_notes(session);
    db::Transaction transaction(session);
    insert_note(session, "écrit sans WAL");
    transaction.commit();
    EXPECT_EQ(count_notes(plain_pool), 1);
}

TEST_F(SessionTest, ReturnedConnectionIsReused)
{
    const SQLite::Database* first = nullptr;
    {
        db::Session session(pool);
        first = &session.connection();
    }
    db::Session again(pool);
    EXPECT_EQ(&again.connection(), first);
}

TEST_F(SessionTest, PooledConnectionThatNoLongerAnswersIsReplaced)
{
    {
        db::Session session(pool);
        // Every statement of this connection now fails, as on a connection whose file went away.
        sqlite3_progress_handler(session.connection().getHandle(), 1, [](void*) { return 1; }, nullptr);
    }
    db::Session again(pool);
    EXPECT_EQ(again.connection().tryExec("SELECT 1"), SQLITE_OK);
    EXPECT_EQ(pragma_text(again, "foreign_keys"), "1");
}

TEST_F(SessionTest, ConcurrentSessionsGetDistinctConnections)
{
    db::Session one(pool);
    db::Session two(pool);
    EXPECT_NE(&one.connection(), &two.connection());
}

TEST_F(SessionTest, CommittedTransactionIsVisibleToOtherSessions)
{
    db::Session session(pool);
    create_notes(session);
    db::Transaction transaction(session);
    EXPECT_TRUE(session.in_transaction());
    insert_note(session, "gardée");
    EXPECT_EQ(session.last_insert_id(), 1);
    transaction.commit();
    EXPECT_EQ(count_notes(pool), 1);
}

TEST_F(SessionTest, TransactionLeftWithoutCommitRollsBack)
{
    db::Session session(pool);
    create_notes(session);
    {
        db::Transaction transaction(session);
        insert_note(session, "perdue");
    }
    EXPECT_FALSE(session.in_transaction());
    EXPECT_EQ(count_notes(pool), 0);
}

TEST_F(SessionTest, ExceptionInsideTransactionRollsBack)
{
    db::Session session(pool);
    create_notes(session);
    const auto failing_write = [&] {
        db::Transaction transaction(session);
        insert_note(session, "perdue");
        session.execute("INSERT INTO missing_table VALUES (1)");
        transaction.commit();
    };
    EXPECT_THROW(failing_write(), SQLite::Exception);
    EXPECT_EQ(count_notes(pool), 0);
}

TEST_F(SessionTest, NestedTransactionRollsBackOnlyItsOwnWork)
{
    db::Session session(pool);
    create_notes(session);
    db::Transaction outer(session);
    insert_note(session, "extérieure");
    {
        db::Transaction inner(session);
        insert_note(session, "intérieure");
    }
    outer.commit();
    EXPECT_EQ(count_notes(pool), 1);
}

TEST_F(SessionTest, NestedCommitIsUndoneByOuterRollback)
{
    db::Session session(pool);
    create_notes(session);
    {
        db::Transaction outer(session);
        {
            db::Transaction inner(session);
            insert_note(session, "intérieure");
            inner.commit();
        }
        EXPECT_TRUE(session.in_transaction());
    }
    EXPECT_EQ(count_notes(pool), 0);
}

TEST_F(SessionTest, ClosingSessionDiscardsUncommittedWork)
{
    {
        db::Session session(pool);
        create_notes(session);
        session.execute("BEGIN");
        insert_note(session, "jamais validée");
    }
    EXPECT_EQ(count_notes(pool), 0);
    db::Session next(pool);
    EXPECT_FALSE(sqlite3_get_autocommit(next.connection().getHandle()) == 0);
}

TEST_F(SessionTest, WriterCommitsWhileAReaderHoldsItsSnapshot)
{
    db::Session writer(pool);
    create_notes(writer);
    insert_note(writer, "avant");
    db::Session reader(pool);
    reader.execute("BEGIN");
    EXPECT_EQ(count_notes(reader), 1);

    db::Transaction transaction(writer);
    insert_note(writer, "pendant la lecture");
    transaction.commit();

    EXPECT_EQ(count_notes(reader), 1);
    reader.execute("COMMIT");
    EXPECT_EQ(count_notes(reader), 2);
}

TEST_F(SessionTest, ConcurrentWritersLoseNoUpdate)
{
    {
        db::Session session(pool);
        session.execute("CREATE TABLE counters (id INTEGER PRIMARY KEY, value INTEGER NOT NULL)");
        session.execute("INSERT INTO counters (id, value) VALUES (1, 0)");
    }
    constexpr int THREADS = 6;
    constexpr int INCREMENTS = 40;
    const auto increment = [&] {
        for (int i = 0; i < INCREMENTS; ++i) {
            db::Session session(pool);
            db::Transaction transaction(session);
            // Read, then write what was read plus one: only a write lock taken at BEGIN keeps this exact.
            SQLite::Statement read = session.prepare("SELECT value FROM counters WHERE id = 1");
            read.executeStep();
            const int value = read.getColumn(0).getInt();
            read.reset();
            SQLite::Statement write = session.prepare("UPDATE counters SET value = :value WHERE id = 1");
            write.bind(":value", value + 1);
            write.exec();
            transaction.commit();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(increment);
    for (std::thread& thread : threads)
        thread.join();

    db::Session session(pool);
    SQLite::Statement query = session.prepare("SELECT value FROM counters WHERE id = 1");
    query.executeStep();
    EXPECT_EQ(query.getColumn(0).getInt(), THREADS * INCREMENTS);
}

TEST(Engine, SessionsUseTheProcessWideEngine)
{
    support::TempDir dir;
    db::open_engine(dir / "engine.db");
    {
        db::Session session;
        EXPECT_EQ(db::engine().file(), dir / "engine.db");
        create_notes(session);
    }
    db::close_engine();
    EXPECT_THROW(db::engine(), std::logic_error);
}

} // namespace
