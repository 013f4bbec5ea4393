#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/config.h"
#include "services/backup_files.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* ADMIN_PASSWORD = "Kadrix-crash-2026";

unsigned short free_port()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

/// The real server executable on a data directory, killed with SIGKILL when the guard ends if still running.
class ServerProcess {
public:
    ServerProcess(const fs::path& data_dir) : m_port(free_port())
    {
        std::string program = (core::executable_dir() / "orva").string();
        std::string port_flag = "--port";
        std::string port = std::to_string(m_port);
        char* const arguments[] = {program.data(), port_flag.data(), port.data(), nullptr};
        // This process's environment (the sanitizers' options among it) without any setting of the server's own.
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!std::string_view(*entry).starts_with("ORVA_"))
                variables.emplace_back(*entry);
        variables.push_back("ORVA_DATA_DIR=" + data_dir.string());
        variables.push_back(std::string("ORVA_ADMIN_PASSWORD=") + ADMIN_PASSWORD);
        std::vector<char*> environment;
        for (std::string& variable : variables)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
            throw std::runtime_error("cannot start " + program);
    }
    ~ServerProcess() { kill_now(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    unsigned short port() const { return m_port; }

    bool answers() const
    {
        return support::wait_until(
            [this] {
                try {
                    return support::HttpClient(m_port).get("/api/health").status == 200;
                } catch (const std::exception&) {
                    return false;
                }
            },
            60s);
    }

    void kill_now()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    unsigned short m_port;
    pid_t m_pid = 0;
};

/// A database heavy enough for a backup to take a while: rows of random bytes, which compress slowly.
void add_ballast(const fs::path& file, int megabytes)
{
    SQLite::Database database(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec("CREATE TABLE ballast (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
    std::mt19937_64 random(42);
    std::string block(64 * 1024, '\0');
    SQLite::Statement insert(database, "INSERT INTO ballast (bytes) VALUES (:bytes)");
    database.exec("BEGIN");
    for (int i = 0; i < megabytes * 16; ++i) {
        for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
            const std::uint64_t value = random();
            block.replace(at, 8, reinterpret_cast<const char*>(&value), 8);
        }
        insert.bindNoCopy(":bytes", block.data(), static_cast<int>(block.size()));
        insert.exec();
        insert.reset();
    }
    database.exec("COMMIT");
}

bool scratch_file_in(const fs::path& folder)
{
    std::error_code error;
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
        ServerProcess server(data_dir.path());
        ASSERT_TRUE(server.answers());
        support::HttpClient admin(server.port());
        ASSERT_EQ(admin.post_form("/login", {{"username", "kadrix"}, {"password", ADMIN_PASSWORD}}).status, 303);
        ASSERT_EQ(admin.post_form("/admin/backups/create", {{"encrypt", "on"}}).status, 303);
        ASSERT_TRUE(support::wait_until([&] { return scratch_file_in(data_dir / "backups"); }, 60s));
        server.kill_now();
    }

    SQLite::Database database((data_dir / "orva.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Statement check(database, "PRAGMA integrity_check");
    ASSERT_TRUE(check.executeStep());
    EXPECT_EQ(check.getColumn(0).getString(), "ok");
    // Whenever the kill fell, a record names a complete file: its checksum matches.
    SQLite::Statement records(database, "SELECT filename, sha256 FROM backup_records");
    while (records.executeStep()) {
        const fs::path file = data_dir / "backups" / records.getColumn(0).getString();
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(backup_files::sha256_file(file), records.getColumn(1).getString()) << file;
    }
}
