#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/platform.h"

namespace platform {

namespace {

bool descriptor_open(int descriptor)
{
    return fcntl(descriptor, F_GETFD) != -1;
}

} // namespace

std::optional<std::size_t> raise_descriptor_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

void attach_missing_standard_streams(const std::filesystem::path& file)
{
    const bool output_missing = !descriptor_open(STDOUT_FILENO);
    const bool error_missing = !descriptor_open(STDERR_FILENO);
    if (!output_missing && !error_missing)
        return;
    // With descriptor 1 or 2 closed, open() may return that very descriptor: it then already is the stream.
    const int log = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (log < 0)
        return;
    if (output_missing && log != STDOUT_FILENO)
        dup2(log, STDOUT_FILENO);
    if (error_missing && log != STDERR_FILENO)
        dup2(log, STDERR_FILENO);
    const bool log_is_a_stream =
        (output_missing && log == STDOUT_FILENO) || (error_missing && log == STDERR_FILENO);
    if (!log_is_a_stream)
        close(log);
    // A file is fully buffered by default; banners must reach the log line by line, even if the process ends at
    // once. glibc honours a new mode on a stream already written to only when it is given a buffer of its own.
    static char output_buffer[BUFSIZ];
    std::clearerr(stdout);
    std::setvbuf(stdout, output_buffer, _IOLBF, sizeof(output_buffer));
    std::clearerr(stderr);
}

void on_stop_request(std::function<void()> on_stop)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask: once blocked here, only the waiting thread below ever receives these signals,
    // so the handler runs as ordinary code rather than inside a signal handler.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, on_stop = std::move(on_stop)] {
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        on_stop();
    }).detach();
}

} // namespace platform
