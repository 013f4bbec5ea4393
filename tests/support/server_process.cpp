/*
 * Starts the orva executable as a child process on a free loopback port with a controlled
 * environment. A test can then wait for it to answer /api/health, wait for it to exit, or kill it.
 * kill_now and exit_status both set m_pid to 0 once the child is reaped, and the destructor calls
 * kill_now to end any child still running.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "core/config.h"
#include "support/http_client.h"
#include "support/wait.h"

extern char** environ;

namespace support {

unsigned short free_port()
{
    // Binding to port 0 lets the system pick a free loopback port. The port is read back and the
    // socket closed, so the child can bind to it afterwards.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& environment,
    const std::optional<std::filesystem::path>& error_file)
    : m_port(free_port())
{
    // The program is the orva file in the directory that core::executable_dir() gives.
    std::string program = (core::executable_dir() / "orva").string();
    std::string port_flag = "--port";
    std::string port = std::to_string(m_port);
    char* const arguments[] = {program.data(), port_flag.data(), port.data(), nullptr};
    std::vector<std::string> variables;
    // Inherited ORVA_ variables are dropped so the machine's settings do not reach the server.
    // ORVA_DATA_DIR and the caller's "NAME=value" entries are added after them.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("ORVA_"))
            variables.emplace_back(*entry);
    variables.push_back("ORVA_DATA_DIR=" + data_dir.string());
    variables.insert(variables.end(), environment.begin(), environment.end());
    // The pointers point into the strings of variables, which stays alive and unchanged until
    // posix_spawn has returned.
    std::vector<char*> pointers;
    for (std::string& variable : variables)
        pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes to that file, created or truncated, with mode 0600. Without
    // a file it keeps the test's standard error.
    if (error_file)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
            0600);
    // posix_spawn returns an error number rather than setting errno; any nonzero value throws.
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, arguments, pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
}

ServerProcess::~ServerProcess()
{
    kill_now();
}

bool ServerProcess::answers(std::chrono::milliseconds limit) const
{
    return wait_until(
        [this] {
            // Any exception from the client, such as a refused connection or a time-out, counts as
            // not answering yet.
            try {
                return HttpClient(m_port).get("/api/health").status == 200;
            } catch (const std::exception&) {
                return false;  // not listening yet
            }
        },
        limit);
}

std::optional<int> ServerProcess::exit_status(std::chrono::milliseconds limit)
{
    int status = 0;
    // WNOHANG keeps each check from blocking. The check succeeds once the child has exited and
    // been reaped.
    if (!wait_until([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
        return std::nullopt;
    // Zeroing the pid keeps kill_now from signalling a process that is already reaped.
    m_pid = 0;
    // A normal exit gives its code (exit(3) gives 3); death by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServerProcess::kill_now()
{
    if (m_pid <= 0)
        return;
    // SIGKILL cannot be caught, and waitpid then reaps the child so that no zombie remains.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
}

} // namespace support
