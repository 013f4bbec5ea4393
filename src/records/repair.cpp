#include "records/repair.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

using db::Column, db::Kind, db::OnDelete;
using namespace columns;
using namespace std::literals;

db::Table repairs_table()
{
    return db::Table{.name = "repairs",
        .columns = {
            id(),
            Column{.name = "reference", .kind = Kind::Text, .width = 20, .nullable = false, .unique = true,
                .index = true},
            required(indexed(foreign("client_id", "clients", OnDelete::Cascade))),
            indexed(foreign("technician_id", "users", OnDelete::SetNull)),
            indexed(foreign("boutique_id", "boutiques", OnDelete::SetNull)),
            text("device_brand", 80),
            text("device_model", 120),
            text("serial_number", 80),
            long_text("problem_desc"),
            long_text("diagnostic"),
            long_text("travaux"),
            Column{.name = "status", .kind = Kind::Text, .width = 30, .nullable = false,
                .program_default = "reçu"sv, .index = true},
            Column{.name = "priority", .kind = Kind::Text, .width = 10, .nullable = false,
                .program_default = "medium"sv},
            Column{.name = "estimated_cost", .kind = Kind::Real, .program_default = 0.0},
            real("final_cost"),
            Column{.name = "deposit_amount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "warranty_days", .kind = Kind::Integer, .nullable = false, .program_default = 90LL},
            long_text("devis_notes"),
            Column{.name = "devis_valid_until", .kind = Kind::Date},
            datetime("devis_accepted_at"),
            Column{.name = "portal_token", .kind = Kind::Text, .width = 32, .unique = true, .index = true},
            long_text("signature_depot"),
            long_text("signature_retrait"),
            stamp("created_at"),
            stamp("updated_at"),
            datetime("completed_at"),
        },
        .indexes = {
            // The lists show the newest repairs first: walking one of these backwards stops at the page's limit,
            // for every repair, one shop's or one status's, instead of sorting all of them. The first also holds
            // every column a search tests, so that a search walks it without reading a single row: a text found
            // in no repair then costs one pass over the index, not one over the table.
            {.name = "ix_repairs_search",
                .columns = {"created_at", "id", "boutique_id", "status", "reference", "device_brand", "device_model",
                    "serial_number"}},
            {.name = "ix_repairs_boutique_created", .columns = {"boutique_id", "created_at"}},
            {.name = "ix_repairs_status_created", .columns = {"status", "created_at"}},
            // The dashboard counts from these alone, without reading a row: the repairs of a shop per status;
            // those of a status completed since a date (delivered today, this week, finished in a period) per
            // shop and technician; those received since a date per shop and technician.
            {.name = "ix_repairs_boutique_status", .columns = {"boutique_id", "status"}},
            {.name = "ix_repairs_status_completed",
                .columns = {"status", "completed_at", "boutique_id", "technician_id"}},
            {.name = "ix_repairs_created_technician", .columns = {"created_at", "boutique_id", "technician_id"}},
            // The owner's summary: the number and value of the ready repairs and the quotes, per shop, without
            // reading a row; the ready repairs longest waiting first, walked in order up to the first cards.
            {.name = "ix_repairs_status_amounts", .columns = {"status", "boutique_id", "final_cost", "estimated_cost"}},
            {.name = "ix_repairs_status_waiting", .columns = {"status", "completed_at", "updated_at", "boutique_id"}},
            // A repair's shop and technician, for the figures of invoices and payments grouped by them: reading
            // them from here instead of from the repairs' wide rows makes each lookup touch a few small pages.
            {.name = "ix_repairs_assignment", .columns = {"id", "boutique_id", "technician_id"}},
        }};
}

db::Table repair_history_table()
{
    return db::Table{.name = "repair_history",
        .columns = {
            id(),
            required(indexed(foreign("repair_id", "repairs", OnDelete::Cascade))),
            Column{.name = "status", .kind = Kind::Text, .width = 30, .nullable = false},
            long_text("note"),
            foreign("author_id", "users", OnDelete::SetNull),
            stamp("created_at"),
        }};
}

db::Table repair_components_table()
{
    return db::Table{.name = "repair_components",
        .columns = {
            id(),
            required(foreign("repair_id", "repairs", OnDelete::Cascade)),
            // A component used by a repair cannot be deleted from the catalogue.
            required(foreign("component_id", "components", OnDelete::Restrict)),
            Column{.name = "quantity", .kind = Kind::Integer, .nullable = false, .program_default = 1LL},
            Column{.name = "unit_price_at_use", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            stamp("created_at"),
        },
        .indexes = {
            // A repair's page reads its rows, and deleting a repair or a component looks them up by either key.
            {.name = "ix_repair_components_repair", .columns = {"repair_id"}},
            {.name = "ix_repair_components_component", .columns = {"component_id"}},
        }};
}

} // namespace records
