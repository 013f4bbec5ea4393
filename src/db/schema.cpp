#include "db/schema.h"

#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "core/clock.h"
#include "core/logging.h"
#include "db/registry.h"
#include "db/session.h"
#include "db/values.h"

namespace db {

namespace {

constexpr std::string_view REBUILD_PREFIX = "_orva_migrate_";

std::shared_ptr<spdlog::logger> schema_log()
{
    return core::logger("orva.schema");
}

/// A column as the database file has it.
struct StoredColumn {
    std::string name;
    bool not_null = false;
    bool has_default = false;
};

std::vector<StoredColumn> stored_columns(Session& session, std::string_view table)
{
    SQLite::Statement query =
        session.prepare("SELECT name, \"notnull\", dflt_value FROM pragma_table_info(:table) ORDER BY cid");
    bind(query, ":table", table);
    std::vector<StoredColumn> columns;
    while (query.executeStep())
        columns.push_back(StoredColumn{.name = query.getColumn(0).getString(),
            .not_null = query.getColumn(1).getInt() != 0,
            .has_default = !query.getColumn(2).isNull()});
    return columns;
}

bool has_rows(Session& session, std::string_view table)
{
    return session.prepare("SELECT 1 FROM " + std::string(table) + " LIMIT 1").executeStep();
}

// The type names reported in action lines: SQLite's constraint failures are integrity errors, every other
// database failure an operational one, so operators can tell a data problem from a schema problem.
std::string error_type(const std::exception& error)
{
    if (const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&error))
        return (sqlite_error->getErrorCode() & 0xff) == SQLITE_CONSTRAINT ? "IntegrityError" : "OperationalError";
    return "Error";
}

// Pass 1: tables that keep an obsolete mandatory column refuse every insert of the current program.

void rebuild_table(Session& session, const Table& table, const std::vector<std::string>& kept)
{
    const std::string name(table.name);
    const std::string temporary = std::string(REBUILD_PREFIX) + name;
    const std::string columns = join_names(kept);
    Transaction transaction(session);
    session.execute("DROP TABLE IF EXISTS " + temporary);
    session.execute(create_table_sql(table, temporary));
    session.execute("INSERT INTO " + temporary + " (" + columns + ") SELECT " + columns + " FROM " + name);
    session.execute("DROP TABLE " + name);
    session.execute("ALTER TABLE " + temporary + " RENAME TO " + name);
    for (const std::string& index : create_index_sql(table))
        session.execute(index);
    transaction.commit();
}

void rebuild_with_foreign_keys_off(Session& session, const Table& table, const std::vector<std::string>& kept,
    const std::vector<std::string>& blocking, std::vector<std::string>& actions)
{
    // Foreign-key enforcement must be off while the old table is dropped, or SQLite would cascade the drop
    // into the rows that reference it; the pragma has no effect inside a transaction, hence out here.
    session.execute("PRAGMA foreign_keys=OFF");
    try {
        rebuild_table(session, table, kept);
        actions.push_back("~ " + std::string(table.name) + " reconstruite (colonnes obsolètes supprimées : " +
            join_names(blocking) + ")");
        schema_log()->info("Table {} reconstruite", table.name);
    } catch (const std::exception& error) {
        actions.push_back("! " + std::string(table.name) + " reconstruction échouée : " + error_type(error) + " " +
            error.what());
        schema_log()->warn("Reconstruction {} échouée : {}", table.name, error.what());
    }
    session.execute("PRAGMA foreign_keys=ON");
}

void drop_obsolete_not_null(Session& session, const Table& table, std::vector<std::string>& actions)
{
    const std::vector<StoredColumn> stored = stored_columns(session, table.name);
    std::vector<std::string> blocking;
    std::vector<std::string> kept;
    for (const StoredColumn& column : stored) {
        if (table.find(column.name))
            kept.push_back(column.name);
        else if (column.not_null && !column.has_default)
            blocking.push_back(column.name);
    }
    if (blocking.empty())
        return;
    schema_log()->warn("Table {} a des colonnes obsolètes NOT NULL : {} — reconstruction…", table.name,
        join_names(blocking));
    if (kept.empty()) {
        actions.push_back("! " + std::string(table.name) + " : aucune colonne en commun, abandon");
        return;
    }
    rebuild_with_foreign_keys_off(session, table, kept, blocking, actions);
}

// Pass 2: columns the model has and the table lacks.

std::string sqlite_type(const Column& column)
{
    switch (column.kind) {
    case Kind::Integer: return "INTEGER";
    case Kind::Real: return "REAL";
    case Kind::Boolean: return "BOOLEAN";
    case Kind::DateTime: return "DATETIME";
    case Kind::Text:
    case Kind::LongText: return "TEXT";
    case Kind::Date:
    case Kind::Json: return declared_type(column);
    }
    return "TEXT";
}

/// The default that keeps the added column usable when the model gives none, or computes it at insert time.
std::string placeholder_default(Kind kind)
{
    switch (kind) {
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Real: return "DEFAULT 0";
    case Kind::DateTime: return "DEFAULT CURRENT_TIMESTAMP";
    default: return "DEFAULT ''";
    }
}

/// A real number as it is written: the shortest form that reads back the same, with ".0" when whole.
std::string number_literal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

std::string quoted_text(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string default_clause(const Column& column)
{
    struct Clause {
        const Column& column;
        std::string operator()(std::monostate) const
        {
            return column.nullable ? std::string() : placeholder_default(column.kind);
        }
        std::string operator()(Now) const { return placeholder_default(column.kind); }
        std::string operator()(bool value) const { return value ? "DEFAULT 1" : "DEFAULT 0"; }
        std::string operator()(long long value) const { return "DEFAULT " + std::to_string(value); }
        std::string operator()(double value) const { return "DEFAULT " + number_literal(value); }
        std::string operator()(std::string_view value) const { return "DEFAULT " + quoted_text(value); }
    };
    return std::visit(Clause{column}, column.program_default);
}

void add_column(Session& session, const Table& table, const Column& column)
{
    const std::string name(table.name);
    const std::string type = sqlite_type(column);
    std::string clause = default_clause(column);
    // SQLite refuses a CURRENT_TIMESTAMP default for a column added to a table that holds rows: the rows
    // then get the current time directly.
    const bool stamp_rows = clause == "DEFAULT CURRENT_TIMESTAMP" && has_rows(session, name);
    if (stamp_rows)
        clause.clear();
    Transaction step(session);
    session.execute("ALTER TABLE " + name + " ADD COLUMN " + std::string(column.name) + " " + type +
        (clause.empty() ? "" : " " + clause));
    if (stamp_rows) {
        SQLite::Statement update = session.prepare("UPDATE " + name + " SET " + std::string(column.name) + " = :now");
        bind(update, ":now", core::now_utc());
        update.exec();
    }
    step.commit();
}

void add_missing_columns(Session& session, const Table& table, std::vector<std::string>& actions)
{
    const std::vector<StoredColumn> stored = stored_columns(session, table.name);
    const auto is_stored = [&](std::string_view name) {
        for (const StoredColumn& column : stored)
            if (column.name == name)
                return true;
        return false;
    };
    for (const Column& column : table.columns) {
        if (is_stored(column.name))
            continue;
        try {
            add_column(session, table, column);
            actions.push_back("+ " + std::string(table.name) + "." + std::string(column.name) + " (" +
                sqlite_type(column) + ")");
            schema_log()->info("Colonne ajoutée : {}.{}", table.name, column.name);
        } catch (const std::exception& error) {
            actions.push_back("! " + std::string(table.name) + "." + std::string(column.name) + " : " +
                error_type(error) + " " + error.what());
            schema_log()->warn("Impossible d'ajouter {}.{} : {}", table.name, column.name, error.what());
        }
    }
}

// Pass 3: the speed indexes that a newer program declares, so that an existing workshop gets them too (the data
// model's own indexes are only made with their table). IF NOT EXISTS leaves those the file has alone; a failure
// (a unique guard that stored rows already break) costs speed or leaves the rule to the services' own check, so it
// is logged and the start-up goes on.
void add_missing_speed_indexes(Session& session, const Table& table)
{
    for (const std::string& statement : create_speed_index_sql(table)) {
        try {
            session.execute(statement);
        } catch (const std::exception& error) {
            schema_log()->warn("Impossible de créer un index de {} : {}", table.name, error.what());
        }
    }
}

} // namespace

bool table_exists(Session& session, std::string_view table)
{
    SQLite::Statement query = session.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :name");
    bind(query, ":name", table);
    return query.executeStep();
}

void init_db(Session& session, const std::vector<Table>& tables)
{
    Transaction transaction(session);
    for (const Table& table : tables) {
        if (table_exists(session, table.name))
            continue;
        session.execute(create_table_sql(table));
        for (const std::string& index : create_index_sql(table))
            session.execute(index);
    }
    transaction.commit();
}

std::vector<std::string> reconcile_schema(Session& session, const std::vector<Table>& tables)
{
    std::vector<std::string> actions;
    for (const Table& table : tables)
        if (table_exists(session, table.name))
            drop_obsolete_not_null(session, table, actions);

    Transaction transaction(session);
    for (const Table& table : tables)
        if (table_exists(session, table.name)) {
            add_missing_columns(session, table, actions);
            add_missing_speed_indexes(session, table);
        }
    transaction.commit();
    return actions;
}

} // namespace db
