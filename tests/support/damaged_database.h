#pragma once

#include <filesystem>

namespace support {

/// Makes a database file whose first pages (the schema) are sound but where a table of filler rows has pages
/// overwritten with noise, as a failing disk or a torn write leaves them: it opens, and reading that table fails.
void write_damaged_database(const std::filesystem::path& file);

} // namespace support
