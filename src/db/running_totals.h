#pragma once

#include <string_view>
#include <vector>

#include "db/forward.h"

namespace db {

/// A table of running totals that the database keeps by itself, so that a figure summed over many rows (what
/// remains due, per shop and technician) is read from a few. It is recounted from the rows it sums whenever the
/// schema is prepared (every start, every restore), then kept in step by its triggers, whichever statement
/// changes those rows.
struct RunningTotals {
    std::string_view name;
    std::string_view create;                 // CREATE TABLE IF NOT EXISTS {name} ...
    std::string_view recount;                // INSERT INTO {name} ... SELECT ..., into the emptied table
    std::vector<std::string_view> triggers;  // CREATE TRIGGER IF NOT EXISTS ...
};

/// Creates the missing tables and triggers and recounts every table, in one transaction: after it, each table
/// holds exactly the totals of the rows it sums.
void keep_running_totals(Session& session, const std::vector<RunningTotals>& totals);

} // namespace db
