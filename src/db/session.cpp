#include "db/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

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

// Each connection keeps its own page cache. SQLite's default of 2 MiB is smaller than what one list page reads (the
// listed rows, their repairs and invoices: 4 to 6 MiB on a large workshop), so every request read its pages from
// the file again. A memory map of the file (mmap_size) would save those reads as well, but every connection maps
// the file anew and the pages it touches count in the process's memory once per connection: eight connections
// showed 170 MB more for no gain in time over this cache.
constexpr const char* CACHE_SIZE = "PRAGMA cache_size=-8192";  // 8 MiB per connection

void apply_pragmas(SQLite::Database& connection)
{
    connection.exec("PRAGMA foreign_keys=ON");
    connection.exec("PRAGMA busy_timeout=10000");
    // A file system without WAL support (some network shares) refuses the journal mode; the database then
    // keeps its default journal, and the synchronous level is left to SQLite's default (FULL) there.
    // FULL under WAL syncs the log at every commit: an acknowledged payment survives a power cut, which NORMAL
    // only promises for a crash of the process.
    if (connection.tryExec("PRAGMA journal_mode=WAL") == SQLITE_OK)
        connection.tryExec("PRAGMA synchronous=FULL");
    connection.exec(CACHE_SIZE);
}

namespace fs = std::filesystem;

/// Why SQLite could not open the file, in the file system's words: SQLite itself only says "unable to open".
std::string open_failure_cause(const fs::path& file)
{
    std::error_code error;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        return "le dossier " + folder.string() + " n'existe pas";
    if (fs::is_directory(file, error))
        return "ce chemin est un dossier";
    // Opening the file the way SQLite does tells the system's reason (an empty new file is what SQLite would have
    // created; it goes again).
    const bool existed = fs::exists(file, error);
    errno = 0;
    std::FILE* probe = std::fopen(file.string().c_str(), existed ? "rb+" : "ab");
    if (!probe)
        return std::strerror(errno);
    std::fclose(probe);
    if (!existed)
        fs::remove(file, error);
    return "cause inconnue";
}

/// An error of opening the file, naming the file and the cause, for the start-up message; SQLite's own words follow
/// in parentheses.
std::runtime_error open_error(const fs::path& file, const SQLite::Exception& error)
{
    std::string cause;
    switch (error.getErrorCode()) {
    case SQLITE_CANTOPEN:
        cause = "impossible d'ouvrir le fichier : " + open_failure_cause(file) + " (" + error.what() + ")";
        break;
    case SQLITE_NOTADB:
        cause = std::string("ce fichier n'est pas une base de données SQLite : un autre fichier, ou une base chiffrée "
                            "ou endommagée, porte ce nom (") + error.what() + ")";
        break;
    default:
        cause = error.what();
    }
    return std::runtime_error("Base de données " + file.string() + " : " + cause);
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

/// Whether a statement of the caller's is still open on the connection. The text indexes' FTS5 tables keep
/// statements of their own open on every connection that used them, each naming its tables after the schema in
/// quotes ('main'.'...'), a form this program's statements never use; they close with the connection.
bool has_open_statement(sqlite3* connection)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection, statement)) {
        const char* sql = sqlite3_sql(statement);
        if (sql == nullptr || std::string_view(sql).find("'main'.") == std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace

Pool::Pool(std::filesystem::path file) : m_file(std::move(file)) {}

Pool::~Pool() = default;

std::unique_ptr<SQLite::Database> Pool::connect() const
{
    try {
        // Each connection serves one thread at a time, so SQLite's own per-connection mutex is not needed.
        auto connection = std::make_unique<SQLite::Database>(
            m_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        apply_pragmas(*connection);
        // SQLite reads nothing until a statement needs it: reading the schema now tells a file that is no database
        // here, where the file is known, rather than in whatever statement comes first.
        connection->exec("SELECT count(*) FROM sqlite_schema");
        return connection;
    } catch (const SQLite::Exception& error) {
        throw open_error(m_file, error);
    }
}

Pool::Lease Pool::acquire()
{
    for (;;) {
        Lease lease;
        {
            std::unique_lock lock(m_mutex);
            m_gate_changed.wait(lock, [this] { return m_gate != Gate::Swapping; });
            if (m_idle.empty()) {
                ++m_connecting;
                lease.generation = m_generation;
            } else {
                lease = std::move(m_idle.back());
                m_idle.pop_back();
            }
        }
        if (!lease.connection) {
            const auto opened = [this] {
                const std::lock_guard lock(m_mutex);
                --m_connecting;
                m_gate_changed.notify_all();
            };
            try {
                lease.connection = connect();
            } catch (...) {
                opened();
                throw;
            }
            opened();
            return lease;
        }
        if (answers(*lease.connection))
            return lease;
    }
}

void Pool::release(Lease lease)
{
    if (!lease.connection || inside_transaction(*lease.connection))
        return;  // A connection stuck in a transaction would hand its locks to the next user: close it.
    const std::lock_guard lock(m_mutex);
    if (lease.generation == m_generation && m_idle.size() < MAX_IDLE_CONNECTIONS)
        m_idle.push_back(std::move(lease));
}

std::uint64_t Pool::enter_write()
{
    std::unique_lock lock(m_mutex);
    m_gate_changed.wait(lock, [this] { return m_gate == Gate::Open; });
    ++m_writers;
    return m_generation;
}

void Pool::leave_write()
{
    const std::lock_guard lock(m_mutex);
    --m_writers;
    m_gate_changed.notify_all();
}

void Pool::open_gate()
{
    const std::lock_guard lock(m_mutex);
    m_gate = Gate::Open;
    m_gate_changed.notify_all();
}

bool Pool::replace_file(const std::function<void()>& swap, std::chrono::milliseconds drain)
{
    std::vector<Lease> old_connections;
    {
        std::unique_lock lock(m_mutex);
        m_gate_changed.wait(lock, [this] { return m_gate == Gate::Open; });
        m_gate = Gate::Draining;
        // A write transaction that never ends (one that waits on a second write of its own thread, say) must not
        // hold the replacement, and every other writer behind it, for ever.
        if (!m_gate_changed.wait_for(lock, drain, [this] { return m_writers == 0; })) {
            m_gate = Gate::Open;
            m_gate_changed.notify_all();
            return false;
        }
        m_gate = Gate::Swapping;
        m_gate_changed.wait(lock, [this] { return m_connecting == 0; });
        ++m_generation;
        old_connections.swap(m_idle);
    }
    old_connections.clear();
    try {
        swap();
    } catch (...) {
        open_gate();
        throw;
    }
    open_gate();
    return true;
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

Session::Session(Pool& pool) : m_pool(pool), m_lease(pool.acquire()) {}

Session::~Session()
{
    // Whatever was left uncommitted is discarded; the result is ignored because a destructor must not throw,
    // and release() closes a connection that could not leave its transaction.
    if (inside_transaction(*m_lease.connection))
        m_lease.connection->tryExec("ROLLBACK");
    m_pool.release(std::move(m_lease));
}

SQLite::Statement Session::prepare(std::string_view sql)
{
    return SQLite::Statement(*m_lease.connection, std::string(sql));
}

void Session::execute(std::string_view sql)
{
    m_lease.connection->exec(std::string(sql));
}

std::int64_t Session::last_insert_id() const
{
    return m_lease.connection->getLastInsertRowid();
}

void Session::begin_write()
{
    const std::uint64_t generation = m_pool.enter_write();
    try {
        if (m_lease.generation != generation)
            reconnect();
        execute("BEGIN IMMEDIATE");
    } catch (...) {
        m_pool.leave_write();
        throw;
    }
}

void Session::reconnect()
{
    if (has_open_statement(m_lease.connection->getHandle()))
        throw std::runtime_error("La base de données a été remplacée pendant cette opération : recommencez-la.");
    m_pool.release(std::move(m_lease));
    m_lease = m_pool.acquire();
}

Transaction::Transaction(Session& session, Write) : m_session(session), m_level(session.m_depth)
{
    if (m_level == 0) {
        m_session.begin_write();
        m_holds_gate = true;
    } else {
        m_session.execute("SAVEPOINT " + savepoint_name(m_level));
    }
    ++m_session.m_depth;
}

void Transaction::leave_gate()
{
    if (m_holds_gate)
        m_session.m_pool.leave_write();
    m_holds_gate = false;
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
    leave_gate();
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
    leave_gate();
}

} // namespace db
