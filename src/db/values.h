#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/clock.h"

namespace db {

// Binding a record's fields to named parameters: absent optionals bind NULL, booleans 0 or 1, date-times their
// stored form "YYYY-MM-DD HH:MM:SS.ffffff".
void bind(SQLite::Statement& statement, const char* name, std::string_view value);
void bind(SQLite::Statement& statement, const char* name, const std::string& value);
void bind(SQLite::Statement& statement, const char* name, const char* value);
void bind(SQLite::Statement& statement, const char* name, int value);
void bind(SQLite::Statement& statement, const char* name, long value);
void bind(SQLite::Statement& statement, const char* name, long long value);
void bind(SQLite::Statement& statement, const char* name, double value);
void bind(SQLite::Statement& statement, const char* name, bool value);
void bind(SQLite::Statement& statement, const char* name, core::DateTime value);
void bind(SQLite::Statement& statement, const char* name, std::nullopt_t);

template <class T>
void bind(SQLite::Statement& statement, const char* name, const std::optional<T>& value)
{
    if (value)
        bind(statement, name, *value);
    else
        bind(statement, name, std::nullopt);
}

// Reading columns back. A stored date-time that cannot be read is a broken database and throws.
std::string read_text(const SQLite::Column& column);  // NULL reads as ""
std::optional<std::string> read_optional_text(const SQLite::Column& column);
std::optional<std::int64_t> read_optional_int(const SQLite::Column& column);
std::optional<double> read_optional_real(const SQLite::Column& column);
bool read_bool(const SQLite::Column& column);
core::DateTime read_datetime(const SQLite::Column& column);
std::optional<core::DateTime> read_optional_datetime(const SQLite::Column& column);

} // namespace db
