#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {

// A windowed program starts without standard streams: the C runtime gives them no descriptor.
bool stream_missing(FILE* stream, DWORD handle_id)
{
    if (_fileno(stream) < 0)
        return true;
    const HANDLE handle = GetStdHandle(handle_id);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

std::function<void()>& stop_action()
{
    static std::function<void()> action;
    return action;
}

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stop_action()();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void attach_missing_standard_streams(const std::filesystem::path& file)
{
    for (const auto& [stream, handle_id] : {std::pair{stdout, STD_OUTPUT_HANDLE}, std::pair{stderr, STD_ERROR_HANDLE}}) {
        if (!stream_missing(stream, handle_id))
            continue;
        // The Windows C runtime treats line buffering as full buffering: unbuffered is what keeps each line.
        if (_wfreopen(file.c_str(), L"a", stream) != nullptr)
            std::setvbuf(stream, nullptr, _IONBF, 0);
    }
}

std::optional<std::size_t> raise_descriptor_limit()
{
    return std::nullopt;  // Sockets are handles: no per-process limit like a POSIX descriptor table.
}

void on_stop_request(std::function<void()> on_stop)
{
    // The console handler runs on a thread the system creates for the event.
    stop_action() = std::move(on_stop);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

} // namespace platform
