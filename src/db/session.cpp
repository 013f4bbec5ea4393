#include "db/session.h"

#include <stdexcept>
#include <string>

#include <sqlite3.h>

namespace db {

namespace {

// Connections kept for reuse; a burst beyond this opens extra connections that are closed when returned.
constexpr std::size_t MAX_IDLE_CONNECTIONS = 16;

std::unique_ptr<Pool>& engine_slot()
{
    static std::unique_ptr<Pool> pool;
    return pool;
}

void apply_pragmas(SQLite::Database& connection)
{
    connection.exec("PRAGMA foreign_keys=ON");
    connection.exec("PRAGMA busy_timeout=10000");
    // A file system without WAL support (some network shares) refuses the journal mode; the database then
    // keeps its default journal, and the synchronous level, which only pays off under WAL, is left alone.
    if (connection.tryExec("PRAGMA journal_mode=WAL") == SQLITE_OK)
        connection.tryExec("PRAGMA synchronous=NORMAL");
}

bool answers(SQLite::Database& connection)
{
    return connection.tryExec("SELECT 1") == SQLITE_OK;
}

bool inside_transaction(SQLite::Database& connection)
{
    return sqlite3_get_autocommit(connection.getHandle()) == 0;
}

std::string savepoint_name(int level)
{
    return "orva_sp_" + std::to_string(level);
}

} // namespace

Pool::Pool(std::filesystem::path file) : m_file(std::move(file)) {}

Pool::~Pool() = default;

std::unique_ptr<SQLite::Database> Pool::connect() const
{
    // Each connection serves one thread at a time, so SQLite's own per-connection mutex is not needed.
    auto connection = std::make_unique<SQLite::Database>(
        m_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    apply_pragmas(*connection);
    return connection;
}

std::unique_ptr<SQLite::Database> Pool::acquire()
{
    for (;;) {
        std::unique_ptr<SQLite::Database> connection;
        {
            const std::lock_guard lock(m_mutex);
            if (m_idle.empty())
                break;
            connection = std::move(m_idle.back());
            m_idle.pop_back();
        }
        if (answers(*connection))
            return connection;
    }
    return connect();
}

void Pool::release(std::unique_ptr<SQLite::Database> connection)
{
    if (!connection || inside_transaction(*connection))
        return;  // A connection stuck in a transaction would hand its locks to the next user: close it.
    const std::lock_guard lock(m_mutex);
    if (m_idle.size() < MAX_IDLE_CONNECTIONS)
        m_idle.push_back(std::move(connection));
}

void open_engine(const std::filesystem::path& file)
{
    engine_slot() = std::make_unique<Pool>(file);
}

Pool& engine()
{
    const std::unique_ptr<Pool>& pool = engine_slot();
    if (!pool)
        throw std::logic_error("database engine used before open_engine");
    return *pool;
}

void close_engine()
{
    engine_slot().reset();
}

Session::Session(Pool& pool) : m_pool(pool), m_connection(pool.acquire()) {}

Session::~Session()
{
    // Whatever was left uncommitted is discarded; the result is ignored because a destructor must not throw,
    // and release() closes a connection that could not leave its transaction.
    if (inside_transaction(*m_connection))
        m_connection->tryExec("ROLLBACK");
    m_pool.release(std::move(m_connection));
}

SQLite::Statement Session::prepare(std::string_view sql)
{
    return SQLite::Statement(*m_connection, std::string(sql));
}

void Session::execute(std::string_view sql)
{
    m_connection->exec(std::string(sql));
}

std::int64_t Session::last_insert_id() const
{
    return m_connection->getLastInsertRowid();
}

Transaction::Transaction(Session& session, Write) : m_session(session), m_level(session.m_depth)
{
    if (m_level == 0)
        m_session.execute("BEGIN IMMEDIATE");
    else
        m_session.execute("SAVEPOINT " + savepoint_name(m_level));
    ++m_session.m_depth;
}

Transaction::~Transaction()
{
    if (!m_done) {
        SQLite::Database& connection = m_session.connection();
        if (m_level == 0) {
            connection.tryExec("ROLLBACK");
        } else {
            const std::string name = savepoint_name(m_level);
            connection.tryExec("ROLLBACK TO " + name);
            connection.tryExec("RELEASE " + name);
        }
    }
    m_session.m_depth = m_level;
}

void Transaction::commit()
{
    if (m_done)
        throw std::logic_error("transaction committed twice");
    if (m_level == 0)
        m_session.execute("COMMIT");
    else
        m_session.execute("RELEASE " + savepoint_name(m_level));
    m_done = true;
}

} // namespace db
