#include "records/component.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

using db::Column, db::Kind, db::OnDelete;
using namespace columns;

db::Table components_table()
{
    return db::Table{.name = "components",
        .columns = {
            id(),
            Column{.name = "reference", .kind = Kind::Text, .width = 80, .nullable = false, .unique = true,
                .index = true},
            Column{.name = "name", .kind = Kind::Text, .width = 180, .nullable = false},
            text("category", 80),
            long_text("description"),
            Column{.name = "quantity", .kind = Kind::Integer, .nullable = false, .program_default = 0LL},
            Column{.name = "unit_price", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "stock_alert_threshold", .kind = Kind::Integer, .nullable = false,
                .program_default = 0LL},
            text("supplier", 180),
            text("location", 80),
            Column{.name = "barcode", .kind = Kind::Text, .width = 100, .unique = true, .index = true},
            Column{.name = "actif", .kind = Kind::Boolean, .nullable = false, .program_default = true},
            stamp("created_at"),
            stamp("updated_at"),
        }};
}

db::Table stock_movements_table()
{
    return db::Table{.name = "stock_movements",
        .columns = {
            id(),
            required(indexed(foreign("component_id", "components", OnDelete::Cascade))),
            Column{.name = "delta", .kind = Kind::Integer, .nullable = false},
            Column{.name = "reason", .kind = Kind::Text, .width = 40, .nullable = false},
            foreign("repair_id", "repairs", OnDelete::SetNull),
            foreign("user_id", "users", OnDelete::SetNull),
            text("note", 255),
            stamp("created_at"),
        },
        .indexes = {
            // The movement log shows the newest movements of a period: walking this index backwards from now
            // stops at the page's last row instead of sorting the whole log.
            {.name = "ix_stock_movements_created_at", .columns = {"created_at"}},
            // Deleting a repair clears its movements' link: without this, a walk over the whole log.
            {.name = "ix_stock_movements_repair", .columns = {"repair_id"}},
        }};
}

} // namespace records
