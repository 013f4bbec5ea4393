#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace db {

/// The kind of a column, which fixes its declared SQL type.
enum class Kind {
    Integer,   // INTEGER
    Real,      // FLOAT
    Boolean,   // BOOLEAN, stored 0 or 1
    Text,      // VARCHAR(width)
    LongText,  // TEXT
    DateTime,  // DATETIME, "YYYY-MM-DD HH:MM:SS.ffffff"
    Date,      // DATE, "YYYY-MM-DD"
    Json,      // JSON
};

enum class OnDelete { NoAction, Cascade, SetNull, Restrict };

struct ForeignKey {
    std::string_view table;
    OnDelete on_delete = OnDelete::NoAction;
    std::string_view column = "id";
};

/// The current time, as a default the program supplies at insert.
struct Now {};
/// A default the program supplies when it inserts a row: none, a constant or the current time.
using ProgramDefault = std::variant<std::monostate, bool, long long, double, std::string_view, Now>;

struct Column {
    std::string_view name;
    Kind kind = Kind::Text;
    int width = 0;  // characters of a Text column
    bool nullable = true;
    ProgramDefault program_default{};
    /// A default written into the table definition, as an SQL literal ("'fr'", "0").
    std::optional<std::string_view> database_default;
    bool primary_key = false;
    bool autoincrement_id = true;  // an integer key assigned by SQLite
    bool unique = false;
    bool index = false;
    std::optional<ForeignKey> foreign_key;
};

/// A named table check constraint.
struct Check {
    std::string_view name;
    std::string_view expression;
};

/// An index the program adds beyond the indexed columns of the data model: for a query's speed, or, unique and
/// partial, as the last guard of a rule the services check (one open cash session per shop). Unlike the model's
/// own indexes, it is also created on an existing table (see reconcile_schema); there, a unique one that the stored
/// rows already break is not created, and the services' own check still holds.
struct Index {
    std::string_view name;
    /// Columns, or expressions such as "coalesce(boutique_id, 0)".
    std::vector<std::string_view> columns;
    bool unique = false;
    /// The condition of a partial index ("status = 'open'"); empty for an index of every row.
    std::string_view where;
};

struct Table {
    std::string_view name;
    std::vector<Column> columns;
    std::vector<Check> checks;
    std::vector<Index> indexes;

    const Column* find(std::string_view column) const;
};

/// The names separated by ", ", as column lists and reconciliation's action lines write them.
template <typename Names>
std::string join_names(const Names& names)
{
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + std::string(name);
    return joined;
}

/// The declared SQL type of a column ("VARCHAR(80)", "INTEGER", "FLOAT", ...).
std::string declared_type(const Column& column);
/// CREATE TABLE with every column and inline constraint, under the table's name or another one.
std::string create_table_sql(const Table& table, std::string_view name = {});
/// CREATE [UNIQUE] INDEX IF NOT EXISTS "ix_{table}_{column}" for each indexed column, then the speed indexes.
std::vector<std::string> create_index_sql(const Table& table);
/// CREATE [UNIQUE] INDEX IF NOT EXISTS for each of the table's own indexes only, with their WHERE clause.
std::vector<std::string> create_speed_index_sql(const Table& table);

} // namespace db
