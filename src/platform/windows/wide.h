#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 (the program's text) to UTF-16 (the wide Win32 interfaces) and back.
namespace platform::win32 {

/// Invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

/// The system's text for an error code (GetLastError), in UTF-8, without the trailing line end.
std::string error_text(unsigned long code);

/// The value of an environment variable, nothing when unset or empty.
std::optional<std::wstring> env_non_empty(const wchar_t* name);

/// The user's home folder: `USERPROFILE`, else the profile folder the shell knows.
std::filesystem::path home_folder();

} // namespace platform::win32
