#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace core {

/// The whole content of a file, as bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& file);

/// Replaces the file's content in one step, owner-only: the content is written to a temporary file of the same
/// folder, created owner-only, made durable, then renamed over the file. A reader, a crash or a full disk leaves
/// the old content or the new one, never a part of it nor an empty file. Throws std::system_error when a step
/// fails (the temporary file is then removed).
void write_private_file(const std::filesystem::path& file, std::string_view content);

/// Creates the folder (and its parents) when it is missing and makes it owner-only (700).
/// Throws std::filesystem::filesystem_error when it cannot be created or its permissions cannot be set.
void make_private_dir(const std::filesystem::path& dir);

/// Takes away every right of the group and of other accounts on an existing file; true when it had some.
/// Throws std::filesystem::filesystem_error when they cannot be taken away.
bool restrict_to_owner(const std::filesystem::path& file);

/// The line above and below an operator banner on standard output.
inline const std::string BANNER_RULE(60, '=');

/// Prints the lines on standard output at once, for the operator watching the console.
void print_banner(std::initializer_list<std::string> lines);

} // namespace core
