#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace core {

/// The whole content of a file, as bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& file);

/// Replaces the file's content, then makes it owner-only (a failure of that last step is ignored: some file
/// systems have no permissions). Throws std::system_error when the write fails.
void write_private_file(const std::filesystem::path& file, std::string_view content);

/// Writes the content to a temporary file beside the target, made owner-only before anything is written, then
/// renames it over the target: a reader sees the old file or the new one, never a half-written one. Throws
/// std::system_error when the write or the rename fails (the temporary file is then removed).
void write_private_file_atomically(const std::filesystem::path& file, std::string_view content);

/// The line above and below an operator banner on standard output.
inline const std::string BANNER_RULE(60, '=');

/// Prints the lines on standard output at once, for the operator watching the console.
void print_banner(std::initializer_list<std::string> lines);

} // namespace core
