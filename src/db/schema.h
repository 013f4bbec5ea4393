#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/forward.h"

namespace db {

/// Whether the database file holds a table (or virtual table) of that name.
bool table_exists(Session& session, std::string_view table);

/// Creates each of the given tables (the data model's, in their order) that does not exist yet, with its indexes;
/// existing tables are not altered.
void init_db(Session& session, const std::vector<Table>& tables);

/// Brings existing tables in line with the given tables (the data model's): rebuilds tables that carry obsolete NOT NULL columns without
/// a database default, then adds missing columns and speed indexes. Returns the action lines, in the order performed; a failure
/// on one table or column becomes an action line, never an exception. Run it outside any transaction: the
/// rebuild switches foreign-key enforcement off, which SQLite ignores inside a transaction.
std::vector<std::string> reconcile_schema(Session& session, const std::vector<Table>& tables);

} // namespace db
