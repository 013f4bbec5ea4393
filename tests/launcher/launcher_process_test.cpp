#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/text.h"
#include "launcher/preparation.h"
#include "launcher/probes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using ::testing::HasSubstr;

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* HEALTH_URL = "http://127.0.0.1:8765/api/health";
// The launcher gives up after 30 seconds; a little more lets its own report arrive.
constexpr auto START_LIMIT = 40s;

using support::read_file, support::wait_until;

std::size_t count(const std::string& text, const std::string& piece)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

bool port_taken()
{
    return launcher::port_in_use("127.0.0.1", 8765, 500ms);
}

/// The launcher always serves on 8765: launcher tests of every build folder on this machine take turns.
class PortTurn {
public:
    PortTurn() : m_file(open((fs::temp_directory_path() / "orva-launcher-8765.lock").c_str(), O_RDWR | O_CREAT, 0666))
    {
        if (m_file >= 0)
            flock(m_file, LOCK_EX);
    }
    ~PortTurn()
    {
        if (m_file >= 0)
            close(m_file);
    }
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

private:
    int m_file;
};

/// A desktop user made for one test: a fresh home folder and, first on the PATH, a fake browser that records
/// each address it is asked to open.
class DesktopUser {
public:
    DesktopUser()
    {
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "bin");
        support::write_fake_browser(m_dir / "bin" / "xdg-open", m_dir / "opened.txt");
    }

    fs::path root() const { return m_dir.path(); }
    fs::path home() const { return m_dir / "home"; }
    fs::path data_dir() const { return home() / ".orva-atelier"; }
    fs::path log_file() const { return launcher::day_log_file(data_dir(), std::chrono::system_clock::now()); }
    fs::path error_file() const { return home() / "Desktop" / "ORVA_ERREUR.txt"; }

    std::vector<std::string> opened() const
    {
        std::vector<std::string> addresses;
        std::istringstream lines(read_file(m_dir / "opened.txt"));
        for (std::string line; std::getline(lines, line);)
            addresses.push_back(line);
        return addresses;
    }

    /// This process's environment without what would point the launcher elsewhere, plus the user's own.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const bool replaced = core::starts_with(variable, "HOME=") || core::starts_with(variable, "PATH=") ||
                core::starts_with(variable, "BROWSER=") || core::starts_with(variable, "ORVA_");
            if (!replaced)
                variables.push_back(variable);
        }
        variables.push_back("HOME=" + home().string());
        variables.push_back("PATH=" + (m_dir / "bin").string() + ":/usr/bin:/bin");
        variables.insert(variables.end(), extra.begin(), extra.end());
        return variables;
    }

private:
    support::TempDir m_dir;
};

enum class Streams { Open, Closed };

/// The real orva-launcher as a child process; stopped with SIGTERM and reaped when the guard ends.
class LauncherProcess {
public:
    explicit LauncherProcess(const std::vector<std::string>& environment, Streams streams = Streams::Open)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams == Streams::Closed) {
            // As a windowed program starts: no standard output, no standard error.
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        std::string program = (core::executable_dir() / "orva-launcher").string();
        std::vector<std::string> variables = environment;
        std::vector<char*> environment_pointers;
        for (std::string& variable : variables)
            environment_pointers.push_back(variable.data());
        environment_pointers.push_back(nullptr);
        char* const arguments[] = {program.data(), nullptr};
        m_running = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, environment_pointers.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~LauncherProcess()
    {
        if (m_running)
            stop(SIGTERM);
    }

    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool started() const { return m_running; }

    /// The exit status once the process ended within the limit; -1 for a death by signal.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        std::optional<int> result;
        wait_until(
            [this, &result] {
                int status = 0;
                if (!m_running || waitpid(m_pid, &status, WNOHANG) != m_pid)
                    return false;
                m_running = false;
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            },
            limit);
        return result;
    }

    /// Asks the launcher to stop; its exit status, or -1 when it had to be killed.
    int stop(int signal_number)
    {
        kill(m_pid, signal_number);
        if (const std::optional<int> status = wait_exit(15s))
            return *status;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_running = false;
        return -1;
    }

private:
    pid_t m_pid = 0;
    bool m_running = false;
};

class LauncherProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(core::executable_dir() / "orva-launcher")) << "orva-launcher is not built";
        if (port_taken())
            GTEST_SKIP() << "127.0.0.1:8765 is taken by another program: the launcher tests need that port";
    }

    void TearDown() override
    {
        if (IsSkipped())
            return;
        EXPECT_TRUE(wait_until([] { return !port_taken(); }, 10s)) << "a server still listens on 8765";
    }

    PortTurn port_turn;
    DesktopUser user;
};

} // namespace

TEST_F(LauncherProcessTest, FirstLaunchPreparesTheDataDirectoryServesAndOpensTheBrowser)
{
    fs::create_directories(user.data_dir());
    std::ofstream(user.data_dir() / "orva.env") << "# Boutique\nORVA_DATA_DIR=/ailleurs\n";
    const fs::path elsewhere = user.root() / "ailleurs";
    LauncherProcess process(
        user.environment({"ORVA_DATA_DIR=" + elsewhere.string(), "ORVA_DB_PATH=" + (elsewhere / "x.db").string()}),
        Streams::Closed);
    ASSERT_TRUE(process.started());

    ASSERT_TRUE(wait_until([] { return launcher::answers_ok(HEALTH_URL, 1s); }, START_LIMIT))
        << read_file(user.log_file());

    const fs::path data = user.data_dir();
    EXPECT_TRUE(fs::is_directory(data / "backups"));
    EXPECT_TRUE(fs::is_directory(data / "logs"));
    EXPECT_TRUE(fs::is_regular_file(data / "orva.db"));
    EXPECT_FALSE(fs::exists(elsewhere));
    const std::string key = read_file(data / ".secret_key");
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
    EXPECT_EQ(fs::status(data / ".secret_key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(wait_until([this] { return !user.opened().empty(); }, 10s));
    EXPECT_EQ(user.opened(), std::vector<std::string>{"http://localhost:8765"});

    const std::string log = read_file(user.log_file());
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[INFO\] orva\.launcher: ORVA Rivovod — démarrage\n)")))
        << log;
    EXPECT_EQ(count(log, std::string(60, '=') + "\n"), 2u);
    EXPECT_EQ(count(log, "Chargement de orva.env personnalisé"), 1u);
    EXPECT_EQ(count(log, "Attente du démarrage du serveur…"), 1u);
    EXPECT_EQ(count(log, "Serveur pret, ouverture du navigateur"), 1u);
    EXPECT_EQ(count(log, key), 0u) << "the secret key must never be logged";
    EXPECT_EQ(count(log, "orva.access"), 0u) << "the launcher's server keeps no access log";

    EXPECT_EQ(process.stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(user.error_file()));
}

TEST_F(LauncherProcessTest, SecondLaunchOpensTheBrowserOnTheFirstAndEnds)
{
    LauncherProcess first(user.environment());
    ASSERT_TRUE(wait_until([] { return launcher::answers_ok(HEALTH_URL, 1s); }, START_LIMIT))
        << read_file(user.log_file());
    ASSERT_TRUE(wait_until([this] { return user.opened().size() == 1; }, 10s));

    LauncherProcess second(user.environment());
    EXPECT_EQ(second.wait_exit(15s), 0);

    ASSERT_TRUE(wait_until([this] { return user.opened().size() == 2; }, 10s));
    EXPECT_EQ(user.opened(), (std::vector<std::string>{"http://localhost:8765", "http://localhost:8765"}));
    const std::string log = read_file(user.log_file());
    EXPECT_EQ(count(log, "ORVA Rivovod — démarrage"), 2u);
    EXPECT_EQ(count(log, "Instance déjà en cours, ouverture navigateur"), 1u);
    EXPECT_EQ(count(log, "Attente du démarrage du serveur…"), 1u) << "the second launch must start no server";
    EXPECT_TRUE(launcher::answers_ok(HEALTH_URL, 1s));

    EXPECT_EQ(first.stop(SIGINT), 0);
}

TEST_F(LauncherProcessTest, ServerThatCannotStartIsReportedOnTheDesktop)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& data_dir)> break_start;
        const char* error;
    };
    const Case cases[] = {
        {"database path is a folder", [](const fs::path& data) { fs::create_directories(data / "orva.db"); },
         "unable to open database file"},
        // Also shows that orva.env is read before the server loads its configuration.
        {"orva.env gives a non-numeric time-out",
         [](const fs::path& data) {
             fs::create_directories(data);
             std::ofstream(data / "orva.env") << "ORVA_CORE_TIMEOUT = lent\n";
         },
         "ORVA_CORE_TIMEOUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopUser broken;
        c.break_start(broken.data_dir());
        LauncherProcess process(broken.environment());

        EXPECT_EQ(process.wait_exit(START_LIMIT), 1);

        const std::string report = read_file(broken.error_file());
        EXPECT_TRUE(core::starts_with(report, "ORVA Rivovod n'a pas pu demarrer.\n\nErreur :\n")) << report;
        EXPECT_THAT(report, HasSubstr(c.error)) << report;
        EXPECT_TRUE(report.ends_with("\n\nLog complet :\n" + broken.log_file().string())) << report;
        const std::string log = read_file(broken.log_file());
        EXPECT_EQ(count(log, "EXCEPTION DANS LE THREAD SERVEUR :"), 1u) << log;
        EXPECT_EQ(count(log, "Le serveur a plante au demarrage."), 1u) << log;
        EXPECT_TRUE(broken.opened().empty());
    }
}
