#include "records/audit.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

db::Table audit_logs_table()
{
    using db::Column, db::Kind, db::OnDelete;
    using namespace columns;
    return db::Table{.name = "audit_logs",
        .columns = {
            id(),
            indexed(foreign("user_id", "users", OnDelete::SetNull)),
            Column{.name = "action", .kind = Kind::Text, .width = 80, .nullable = false, .index = true},
            text("entity", 40),
            integer("entity_id"),
            long_text("details"),
            text("ip_address", 45),
            indexed(stamp("created_at")),
        }};
}

} // namespace records
