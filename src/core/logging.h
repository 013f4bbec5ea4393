#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace core {

/// The named logger ("orva", "orva.schema", ...), created on first use. Every logger writes through the same
/// sinks, one line each: "YYYY-MM-DD HH:MM:SS,mmm [LEVEL] name: message" in local time.
std::shared_ptr<spdlog::logger> logger(std::string_view name);

/// Sends every logger's lines to standard error as well. Called once by the server's main.
void log_to_stderr();
/// Appends every logger's lines to the given file (the launcher's day log), flushed after each line; the file is
/// made owner-only.
void log_to_file(const std::filesystem::path& file);

} // namespace core
