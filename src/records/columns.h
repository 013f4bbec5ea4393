#pragma once

#include <string_view>

#include "db/registry.h"

// Column shapes that recur in every table family.
namespace records::columns {

/// The integer key SQLite assigns.
inline db::Column id()
{
    return db::Column{.name = "id", .kind = db::Kind::Integer, .nullable = false, .primary_key = true};
}

/// A mandatory date-time set to the current UTC time at insertion.
inline db::Column stamp(std::string_view name)
{
    return db::Column{.name = name, .kind = db::Kind::DateTime, .nullable = false, .program_default = db::Now{}};
}

/// The same column with an index of its own.
inline db::Column indexed(db::Column column)
{
    column.index = true;
    return column;
}

/// The same column, mandatory.
inline db::Column required(db::Column column)
{
    column.nullable = false;
    return column;
}

/// An optional text of at most `width` characters.
inline db::Column text(std::string_view name, int width)
{
    return db::Column{.name = name, .kind = db::Kind::Text, .width = width};
}

/// An optional long text.
inline db::Column long_text(std::string_view name)
{
    return db::Column{.name = name, .kind = db::Kind::LongText};
}

/// An optional integer.
inline db::Column integer(std::string_view name)
{
    return db::Column{.name = name, .kind = db::Kind::Integer};
}

/// An optional real number.
inline db::Column real(std::string_view name)
{
    return db::Column{.name = name, .kind = db::Kind::Real};
}

/// An optional date-time.
inline db::Column datetime(std::string_view name)
{
    return db::Column{.name = name, .kind = db::Kind::DateTime};
}

/// An optional integer that refers to another table's id, with the action SQLite takes when that row goes.
inline db::Column foreign(std::string_view name, std::string_view table, db::OnDelete on_delete)
{
    return db::Column{.name = name, .kind = db::Kind::Integer,
        .foreign_key = db::ForeignKey{.table = table, .on_delete = on_delete}};
}

} // namespace records::columns
