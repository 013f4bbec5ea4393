#include "db/values.h"

#include <cstdint>
#include <stdexcept>

namespace db {

void bind(SQLite::Statement& statement, const char* name, std::string_view value)
{
    statement.bind(name, std::string(value));
}

void bind(SQLite::Statement& statement, const char* name, const std::string& value)
{
    statement.bind(name, value);
}

void bind(SQLite::Statement& statement, const char* name, const char* value)
{
    statement.bind(name, std::string(value));
}

void bind(SQLite::Statement& statement, const char* name, long value)
{
    statement.bind(name, static_cast<std::int64_t>(value));
}

void bind(SQLite::Statement& statement, const char* name, long long value)
{
    statement.bind(name, static_cast<std::int64_t>(value));
}

void bind(SQLite::Statement& statement, const char* name, int value)
{
    statement.bind(name, value);
}

void bind(SQLite::Statement& statement, const char* name, double value)
{
    statement.bind(name, value);
}

void bind(SQLite::Statement& statement, const char* name, bool value)
{
    statement.bind(name, value ? 1 : 0);
}

void bind(SQLite::Statement& statement, const char* name, core::DateTime value)
{
    statement.bind(name, core::format_datetime(value));
}

void bind(SQLite::Statement& statement, const char* name, std::nullopt_t)
{
    statement.bind(name);
}

std::string read_text(const SQLite::Column& column)
{
    return column.isNull() ? std::string() : column.getString();
}

std::optional<std::string> read_optional_text(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getString();
}

std::optional<std::int64_t> read_optional_int(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getInt64();
}

std::optional<double> read_optional_real(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

bool read_bool(const SQLite::Column& column)
{
    return !column.isNull() && column.getInt64() != 0;
}

core::DateTime read_datetime(const SQLite::Column& column)
{
    const std::optional<core::DateTime> value = read_optional_datetime(column);
    if (!value)
        throw std::runtime_error(std::string("missing date-time in column ") + column.getName());
    return *value;
}

std::optional<core::DateTime> read_optional_datetime(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    const std::string text = column.getString();
    const std::optional<core::DateTime> value = core::parse_datetime(text);
    if (!value)
        throw std::runtime_error(std::string("unreadable date-time in column ") + column.getName());
    return value;
}

} // namespace db
