#include "db/running_totals.h"
#include "records/tables.h"

namespace records {

// The number of repairs per status, shop and technician (0 for none): the dashboard's counters, status chart, shop
// table and technicians' active repairs read a few rows instead of counting 200 000 repairs each time. Rows whose
// count fell to 0 stay; readers skip them.
db::RunningTotals repair_counts_totals()
{
    return {.name = "repair_counts",
        .create = "CREATE TABLE IF NOT EXISTS repair_counts (status TEXT NOT NULL, boutique_id INTEGER NOT NULL, "
                  "technician_id INTEGER NOT NULL, repairs INTEGER NOT NULL, "
                  "PRIMARY KEY (status, boutique_id, technician_id)) WITHOUT ROWID",
        .recount = "INSERT INTO repair_counts (status, boutique_id, technician_id, repairs) SELECT status, "
                   "coalesce(boutique_id, 0), coalesce(technician_id, 0), COUNT(*) FROM repairs GROUP BY 1, 2, 3",
        .triggers = {
            "CREATE TRIGGER IF NOT EXISTS repair_counts_added AFTER INSERT ON repairs BEGIN "
            "INSERT INTO repair_counts (status, boutique_id, technician_id, repairs) VALUES (NEW.status, "
            "coalesce(NEW.boutique_id, 0), coalesce(NEW.technician_id, 0), 1) "
            "ON CONFLICT DO UPDATE SET repairs = repairs + 1; END",

            "CREATE TRIGGER IF NOT EXISTS repair_counts_removed AFTER DELETE ON repairs BEGIN "
            "UPDATE repair_counts SET repairs = repairs - 1 WHERE status = OLD.status "
            "AND boutique_id = coalesce(OLD.boutique_id, 0) AND technician_id = coalesce(OLD.technician_id, 0); END",

            "CREATE TRIGGER IF NOT EXISTS repair_counts_changed AFTER UPDATE OF status, boutique_id, technician_id "
            "ON repairs WHEN OLD.status IS NOT NEW.status OR coalesce(OLD.boutique_id, 0) <> coalesce(NEW.boutique_id, 0) "
            "OR coalesce(OLD.technician_id, 0) <> coalesce(NEW.technician_id, 0) BEGIN "
            "UPDATE repair_counts SET repairs = repairs - 1 WHERE status = OLD.status "
            "AND boutique_id = coalesce(OLD.boutique_id, 0) AND technician_id = coalesce(OLD.technician_id, 0); "
            "INSERT INTO repair_counts (status, boutique_id, technician_id, repairs) VALUES (NEW.status, "
            "coalesce(NEW.boutique_id, 0), coalesce(NEW.technician_id, 0), 1) "
            "ON CONFLICT DO UPDATE SET repairs = repairs + 1; END",
        }};
}

} // namespace records
