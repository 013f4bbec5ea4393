#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/config.h"
#include "platform/desktop_files.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {

namespace {

/// Starts `program url` in a session of its own, with default signal handling whatever the launcher blocks,
/// and reaps it in the background so that it never lingers as a zombie.
bool spawn_detached(const std::string& program, const std::string& url)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    // The browser may outlive us: it must not inherit the server's listening socket, or the port would still
    // accept connections after we end and the next launch would take it for a running instance.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);

    std::string program_argument = program;
    std::string url_argument = url;
    char* const arguments[] = {program_argument.data(), url_argument.data(), nullptr};
    pid_t child = 0;
    const int error = posix_spawnp(&child, program.c_str(), &files, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return false;
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}

} // namespace

bool open_browser(const std::string& url)
{
    return spawn_detached(core::env_non_empty("BROWSER").value_or("xdg-open"), url);
}

void show_error_dialog(const std::string& text)
{
    // No message box facility here: the desktop file is the dialog.
    write_error_file(core::home_dir(), text);
}

TrayEnd run_tray(const TrayActions&)
{
    return TrayEnd::NotAvailable;
}

std::filesystem::path get_data_dir()
{
    return unix_data_dir(core::home_dir());
}

} // namespace platform
