#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace db {

/// A pool of SQLite connections to one database file. Every new connection runs, in order, "PRAGMA
/// foreign_keys=ON", "PRAGMA busy_timeout=10000", then "PRAGMA journal_mode=WAL" and "PRAGMA synchronous=FULL"
/// (an error from either of these two is ignored, and the second is then not attempted), then sets the size of its
/// page cache. A file that cannot be opened, or that is no database, throws std::runtime_error naming
/// the file and the cause.
class Pool {
public:
    explicit Pool(std::filesystem::path file);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    /// A connection for one thread at a time: a pooled one that still answers, or a new one.
    std::unique_ptr<SQLite::Database> acquire();
    void release(std::unique_ptr<SQLite::Database> connection);

private:
    std::unique_ptr<SQLite::Database> connect() const;

    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SQLite::Database>> m_idle;
};

/// Creates the process-wide engine on the given file (called once at start-up, after the configuration).
void open_engine(const std::filesystem::path& file);
/// The process-wide engine.
Pool& engine();
/// Closes the process-wide engine (tests and shutdown).
void close_engine();

/// One unit of work on a pooled connection, owned by one request or one job. Reads run without an explicit
/// transaction; writes run inside a Transaction. Destroying the session rolls back whatever was not committed
/// and returns the connection to the pool.
class Session {
public:
    explicit Session(Pool& pool = engine());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SQLite::Database& connection() { return *m_connection; }
    SQLite::Statement prepare(std::string_view sql);
    /// Runs statements without bound values or results (schema changes).
    void execute(std::string_view sql);
    std::int64_t last_insert_id() const;
    bool in_transaction() const { return m_depth > 0; }

private:
    friend class Transaction;

    Pool& m_pool;
    std::unique_ptr<SQLite::Database> m_connection;
    int m_depth = 0;
};

enum class Write { Immediate };

/// A write transaction: "BEGIN IMMEDIATE", committed by commit(), rolled back on scope exit otherwise.
/// Inside another transaction of the same session it becomes a savepoint of that transaction.
class Transaction {
public:
    explicit Transaction(Session& session, Write mode = Write::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Session& m_session;
    int m_level;
    bool m_done = false;
};

} // namespace db
