#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support {

/// A fresh folder under the system's temporary folder, removed with everything in it when the guard ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

/// Sets an environment variable for the guard's lifetime and restores the previous state afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // a null value unsets the variable
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

/// The whole content of a file, as bytes; empty when it is missing or unreadable.
std::string read_file(const std::filesystem::path& file);

/// Replaces the file's content with the text, as bytes.
void write_file(const std::filesystem::path& file, std::string_view text);

/// A stand-in browser: an executable script that appends its first argument, on a line, to the record file.
void write_fake_browser(const std::filesystem::path& script, const std::filesystem::path& record);

} // namespace support
