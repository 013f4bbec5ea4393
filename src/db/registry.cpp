#include "db/registry.h"

#include <string>

namespace db {

namespace {

std::string_view on_delete_sql(OnDelete action)
{
    switch (action) {
    case OnDelete::Cascade: return " ON DELETE CASCADE";
    case OnDelete::SetNull: return " ON DELETE SET NULL";
    case OnDelete::Restrict: return " ON DELETE RESTRICT";
    case OnDelete::NoAction: break;
    }
    return "";
}

// A unique column with an index gets a unique index instead of an inline constraint.
bool inline_unique(const Column& column)
{
    return column.unique && !column.index && !column.primary_key;
}

std::string column_sql(const Column& column)
{
    std::string sql = std::string(column.name) + " " + declared_type(column);
    if (!column.nullable || column.primary_key)
        sql += " NOT NULL";
    if (column.database_default)
        sql += " DEFAULT " + std::string(*column.database_default);
    return sql;
}

std::vector<std::string> constraint_lines(const Table& table)
{
    std::vector<std::string> lines;
    for (const Column& column : table.columns)
        if (column.primary_key)
            lines.push_back("PRIMARY KEY (" + std::string(column.name) + ")");
    for (const Column& column : table.columns)
        if (inline_unique(column))
            lines.push_back("UNIQUE (" + std::string(column.name) + ")");
    for (const Check& check : table.checks)
        lines.push_back("CONSTRAINT " + std::string(check.name) + " CHECK (" + std::string(check.expression) + ")");
    for (const Column& column : table.columns)
        if (column.foreign_key) {
            const ForeignKey& key = *column.foreign_key;
            lines.push_back("FOREIGN KEY(" + std::string(column.name) + ") REFERENCES " + std::string(key.table) +
                " (" + std::string(key.column) + ")" + std::string(on_delete_sql(key.on_delete)));
        }
    return lines;
}

} // namespace

const Column* Table::find(std::string_view column) const
{
    for (const Column& candidate : columns)
        if (candidate.name == column)
            return &candidate;
    return nullptr;
}

std::string declared_type(const Column& column)
{
    switch (column.kind) {
    case Kind::Integer: return "INTEGER";
    case Kind::Real: return "FLOAT";
    case Kind::Boolean: return "BOOLEAN";
    case Kind::Text: return "VARCHAR(" + std::to_string(column.width) + ")";
    case Kind::LongText: return "TEXT";
    case Kind::DateTime: return "DATETIME";
    case Kind::Date: return "DATE";
    case Kind::Json: return "JSON";
    }
    return "TEXT";
}

std::string create_table_sql(const Table& table, std::string_view name)
{
    std::string sql = "CREATE TABLE " + std::string(name.empty() ? table.name : name) + " (";
    const char* separator = "\n\t";
    for (const Column& column : table.columns) {
        sql += separator + column_sql(column);
        separator = ",\n\t";
    }
    for (const std::string& line : constraint_lines(table)) {
        sql += separator + line;
        separator = ",\n\t";
    }
    return sql + "\n)";
}

std::vector<std::string> create_index_sql(const Table& table)
{
    std::vector<std::string> statements;
    for (const Column& column : table.columns) {
        if (!column.index)
            continue;
        const std::string table_name(table.name);
        const std::string column_name(column.name);
        statements.push_back(std::string(column.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") +
            " IF NOT EXISTS ix_" + table_name + "_" + column_name + " ON " + table_name + " (" + column_name + ")");
    }
    for (std::string& statement : create_speed_index_sql(table))
        statements.push_back(std::move(statement));
    return statements;
}

std::vector<std::string> create_speed_index_sql(const Table& table)
{
    std::vector<std::string> statements;
    for (const Index& index : table.indexes) {
        statements.push_back(std::string(index.unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " IF NOT EXISTS " +
            std::string(index.name) + " ON " + std::string(table.name) + " (" + join_names(index.columns) + ")" +
            (index.where.empty() ? "" : " WHERE " + std::string(index.where)));
    }
    return statements;
}

} // namespace db
