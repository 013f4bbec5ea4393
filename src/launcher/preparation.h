#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the desktop launcher does before anything else: the data directory, the day's log, and the environment
// from which the server loads its configuration.
namespace launcher {

struct Preparation {
    std::filesystem::path install_dir;
    std::filesystem::path data_dir;
    /// The day's log: "logs/orva_YYYYMMDD.log" in the data directory, local date of the launch.
    std::filesystem::path log_file;
};

/// One "NAME=value" setting of "orva.env".
struct EnvSetting {
    std::string name;
    std::string value;

    bool operator==(const EnvSetting&) const = default;
};

/// Runs every preparation step in order. Throws when the data directory, its folders or the key file cannot be
/// created.
Preparation prepare();

/// The day's log file of the data directory for the local date of `when`.
std::filesystem::path day_log_file(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point when);

/// The settings of an "orva.env" text: each line trimmed; empty lines, lines starting with "#" and lines without
/// "=" skipped; name and value split at the first "=" and trimmed; values literal (quotes and "$" kept).
std::vector<EnvSetting> parse_env_file(std::string_view content);

/// Sets each setting of the file that the environment does not hold yet; a missing file changes nothing.
/// True when the file was read.
bool load_env_file(const std::filesystem::path& file);

} // namespace launcher
