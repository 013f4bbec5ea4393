#include "db/text_index.h"

#include "db/schema.h"
#include "db/session.h"
#include "db/values.h"

namespace db {

namespace {

/// "a, b, c" with each name after the prefix ("new.a, new.b, new.c").
std::string column_list(const TextIndex& index, std::string_view prefix = {})
{
    std::string list;
    for (std::string_view column : index.columns)
        list += (list.empty() ? "" : ", ") + std::string(prefix) + std::string(column);
    return list;
}

std::string create_sql(const TextIndex& index)
{
    // Case-insensitive trigrams: a superset of what LIKE finds (it folds ASCII letters only), so a search that
    // tests its LIKE on the rows found loses none of them. "detail=column" keeps the column of each trigram (a
    // search may name its columns) but not its position: the rows found are tested anyway, and the index is
    // two thirds of the size (17 MB instead of 24 for 200 000 repairs).
    return "CREATE VIRTUAL TABLE " + std::string(index.name) + " USING fts5(" + column_list(index) +
           ", content='" + std::string(index.table) + "', content_rowid='id', tokenize='trigram', detail=column)";
}

std::vector<std::string> trigger_sqls(const TextIndex& index)
{
    const std::string name(index.name);
    const std::string table(index.table);
    const std::string insert_new =
        "INSERT INTO " + name + "(rowid, " + column_list(index) + ") VALUES (new.id, " + column_list(index, "new.") + ");";
    // An external-content index forgets a row only when told the values it indexed.
    const std::string delete_old = "INSERT INTO " + name + "(" + name + ", rowid, " + column_list(index) +
                                   ") VALUES ('delete', old.id, " + column_list(index, "old.") + ");";
    const std::string prefix = "CREATE TRIGGER IF NOT EXISTS " + name;
    return {
        prefix + "_insert AFTER INSERT ON " + table + " BEGIN " + insert_new + " END",
        prefix + "_delete AFTER DELETE ON " + table + " BEGIN " + delete_old + " END",
        prefix + "_update AFTER UPDATE OF " + column_list(index) + " ON " + table + " BEGIN " + delete_old + " " +
            insert_new + " END",
    };
}

} // namespace

void keep_text_indexes(Session& session, const std::vector<TextIndex>& indexes)
{
    Transaction transaction(session);
    for (const TextIndex& index : indexes) {
        if (!table_exists(session, index.name)) {
            session.execute(create_sql(index));
            const std::string name(index.name);
            session.execute("INSERT INTO " + name + "(" + name + ") VALUES ('rebuild')");
        }
        for (const std::string& trigger : trigger_sqls(index))
            session.execute(trigger);
    }
    transaction.commit();
}

bool finds_fewer(Session& session, const TextIndex& index, const std::string& query, int bound)
{
    const std::string name(index.name);
    SQLite::Statement count = session.prepare(
        "SELECT count(*) FROM (SELECT 1 FROM " + name + " WHERE " + name + " MATCH :query LIMIT :bound)");
    bind(count, ":query", query);
    bind(count, ":bound", bound);
    count.executeStep();
    return count.getColumn(0).getInt() < bound;
}

std::string found_by(const TextIndex& index, std::string_view parameter, std::string_view id_column)
{
    const std::string name(index.name);
    return std::string(id_column) + " IN (SELECT rowid FROM " + name + " WHERE " + name + " MATCH :" +
           std::string(parameter) + ")";
}

} // namespace db
