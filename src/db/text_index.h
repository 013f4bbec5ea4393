#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/forward.h"

namespace db {

/// A trigram index of some text columns of a table (an FTS5 table whose content stays in the indexed table, rows
/// matched by the table's "id"): a search for a text of three characters or more reads the few rows that hold it
/// instead of testing every row. The database keeps it in step by triggers, whichever statement changes the rows.
struct TextIndex {
    std::string_view name;   // the index's own table
    std::string_view table;  // the indexed table
    std::vector<std::string_view> columns;
};

/// Creates each missing index and fills it from its table, then creates its missing triggers, in one transaction.
/// An index that exists is left as it is: its triggers have kept it in step since it was filled.
void keep_text_indexes(Session& session, const std::vector<TextIndex>& indexes);

/// Whether the index finds fewer than `bound` rows for the FTS5 query: reads at most `bound` of them.
bool finds_fewer(Session& session, const TextIndex& index, const std::string& query, int bound);

/// "id IN (the rows the index finds for :{parameter})", to add to a query of the indexed table.
std::string found_by(const TextIndex& index, std::string_view parameter, std::string_view id_column = "id");

} // namespace db
