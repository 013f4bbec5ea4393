#include "records/diagnostic.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

using db::Column, db::Kind, db::OnDelete;
using namespace columns;
using namespace std::literals;

db::Table local_faults_table()
{
    return db::Table{.name = "local_faults",
        .columns = {
            // The central service's UUID, so that refreshing a fault is an insert-or-update by id.
            Column{.name = "id", .kind = Kind::Text, .width = 36, .nullable = false, .primary_key = true,
                .autoincrement_id = false},
            required(indexed(text("domaine", 20))),
            indexed(text("device_brand", 80)),
            indexed(text("device_model", 120)),
            required(long_text("symptom")),
            Column{.name = "probable_causes", .kind = Kind::Json, .program_default = "[]"sv},
            Column{.name = "source", .kind = Kind::Text, .width = 20, .program_default = "community"sv},
            required(datetime("updated_at")),
        }};
}

db::Table diagnostic_events_table()
{
    return db::Table{.name = "diagnostic_events",
        .columns = {
            id(),
            Column{.name = "client_event_id", .kind = Kind::Text, .width = 36, .nullable = false, .unique = true,
                .index = true},
            required(text("domaine", 20)),
            text("device_brand", 80),
            text("device_model", 120),
            required(long_text("symptom")),
            long_text("chosen_cause"),
            Column{.name = "resolved", .kind = Kind::Boolean},
            foreign("repair_id", "repairs", OnDelete::SetNull),
            stamp("occurred_at"),
            Column{.name = "synced", .kind = Kind::Boolean, .nullable = false, .program_default = false,
                .index = true},
        },
        .indexes = {
            // A repair's page lists its diagnoses, and deleting a repair clears its events' link.
            {.name = "ix_diagnostic_events_repair", .columns = {"repair_id"}},
        }};
}

db::Table diagnostic_sync_state_table()
{
    return db::Table{.name = "diagnostic_sync_state",
        .columns = {
            id(),
            datetime("faults_cursor"),
            datetime("last_sync_at"),
        }};
}

} // namespace records
