#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace core {

/// Reads a JSON object file; a missing file is empty, and an unreadable or invalid one is empty too,
/// with a warning "{name} illisible : {error}" on the given logger.
nlohmann::ordered_json read_json_object(const std::filesystem::path& file, std::string_view logger_name);

/// Writes a JSON object with an indentation of 2 and non-ASCII characters as themselves, then makes the
/// file owner-only (a failure of that last step is ignored). Throws std::system_error when the write fails.
void write_json_object(const std::filesystem::path& file, const nlohmann::ordered_json& value);

} // namespace core
