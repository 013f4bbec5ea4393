#include <windows.h>
#include <shellapi.h>

#include "platform/desktop_files.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace platform {

bool open_browser(const std::string& url)
{
    const std::wstring address = win32::widen(url);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void show_error_dialog(const std::string& text)
{
    const std::wstring message = win32::widen(text);
    // Style 16: a single OK button and the error icon.
    if (MessageBoxW(nullptr, message.c_str(), L"ORVA Rivovod — Erreur", MB_OK | MB_ICONERROR) != 0)
        return;
    write_error_file(win32::home_folder(), text);
}

std::filesystem::path get_data_dir()
{
    std::optional<std::filesystem::path> local_app_data;
    if (const auto value = win32::env_non_empty(L"LOCALAPPDATA"))
        local_app_data = *value;
    return windows_data_dir(local_app_data, win32::home_folder());
}

} // namespace platform
