#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

/// A loopback port that nothing listens on at the moment of asking.
unsigned short free_port();

/// The build's real server executable, started on a free loopback port over a data directory, with this
/// process's environment (the sanitizers' options among it) but no setting of the server's own, plus the given
/// variables ("NAME=value"). Killed with SIGKILL when the guard ends if it still runs.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& environment = {},
        const std::optional<std::filesystem::path>& error_file = std::nullopt);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    unsigned short port() const { return m_port; }
    /// True once "/api/health" answers 200 within the limit.
    bool answers(std::chrono::milliseconds limit) const;
    /// The exit status once the process stopped within the limit (-1 when a signal ended it); nothing otherwise.
    std::optional<int> exit_status(std::chrono::milliseconds limit);
    /// Ends the process at once, as a power cut or a kill -9 would.
    void kill_now();

private:
    unsigned short m_port;
    pid_t m_pid = 0;
};

} // namespace support
