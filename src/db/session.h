#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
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
///
/// The pool also holds the database's write gate, for the one moment when the file itself is replaced (a restore
/// moves the current file aside and puts another in its place). SQLite's own locks cannot guard that moment: they
/// live in the file being moved, and a connection opened on the old file keeps writing into it, under its new
/// name, long after the move. So:
/// - every write transaction passes the gate when it begins and leaves it when it ends (Transaction does both);
/// - replace_file() closes the gate: new write transactions wait, the running ones are waited for, then, while
///   the files move, no connection is opened or handed out either (an opening in between would create an empty
///   database under the name);
/// - each connection carries the generation of the file it was opened on, and a replacement starts a new one:
///   the idle connections of the old file are closed, a session's connection of the old file is closed when it
///   comes back, and a write transaction that begins on one first takes a connection to the new file.
/// A write that has passed the gate therefore runs wholly before the move, on the old file, or wholly after it,
/// on the new one: none can be acknowledged and then found only in the file moved aside.
class Pool {
public:
    /// A connection handed out, with the generation of the file it was opened on.
    struct Lease {
        std::unique_ptr<SQLite::Database> connection;
        std::uint64_t generation = 0;
    };

    explicit Pool(std::filesystem::path file);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    /// A connection for one thread at a time: a pooled one that still answers, or a new one. Waits while the file
    /// is being replaced.
    Lease acquire();
    /// Takes a connection back; one of a replaced file, or one left inside a transaction, is closed instead.
    void release(Lease lease);

    /// A write transaction begins: waits while a replacement holds the gate; returns the current file generation.
    std::uint64_t enter_write();
    /// A write transaction has ended.
    void leave_write();

    /// Runs `swap`, which moves the database file, with the gate closed: no write transaction running and none
    /// beginning, no connection opened or handed out, every idle connection closed. Gives up, running nothing,
    /// when the running write transactions have not ended within `drain`, and then answers false. An exception
    /// of `swap` reaches the caller once the gate is open again. One replacement runs at a time.
    bool replace_file(const std::function<void()>& swap, std::chrono::milliseconds drain);

private:
    enum class Gate { Open, Draining, Swapping };

    std::unique_ptr<SQLite::Database> connect() const;
    void open_gate();

    std::filesystem::path m_file;
    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_gate_changed;
    std::vector<Lease> m_idle;
    Gate m_gate = Gate::Open;
    int m_writers = 0;     // write transactions running
    int m_connecting = 0;  // connections being opened
    std::uint64_t m_generation = 0;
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

    Pool& pool() { return m_pool; }
    SQLite::Database& connection() { return *m_lease.connection; }
    SQLite::Statement prepare(std::string_view sql);
    /// Runs statements without bound values or results (schema changes).
    void execute(std::string_view sql);
    std::int64_t last_insert_id() const;
    bool in_transaction() const { return m_depth > 0; }

private:
    friend class Transaction;

    /// Passes the write gate and opens the outermost write transaction, on a connection to the current file.
    void begin_write();
    /// Exchanges a connection of a replaced file for one of the current file; refused while statements of the old
    /// connection are alive (they would be left pointing at a closed connection).
    void reconnect();

    Pool& m_pool;
    Pool::Lease m_lease;
    int m_depth = 0;
};

enum class Write { Immediate };

/// A write transaction: "BEGIN IMMEDIATE", committed by commit(), rolled back on scope exit otherwise.
/// Inside another transaction of the same session it becomes a savepoint of that transaction. The outermost one
/// holds the pool's write gate from its beginning to its end; it throws std::runtime_error when the database file
/// was replaced while statements of the session were still alive.
class Transaction {
public:
    explicit Transaction(Session& session, Write mode = Write::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    void leave_gate();

    Session& m_session;
    int m_level;
    bool m_done = false;
    bool m_holds_gate = false;
};

} // namespace db
