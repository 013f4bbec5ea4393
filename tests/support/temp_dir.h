#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

} // namespace support
