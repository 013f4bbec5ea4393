#include "records/notification.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

db::Table notification_logs_table()
{
    using db::Column, db::Kind, db::OnDelete;
    using namespace columns;
    return db::Table{.name = "notification_logs",
        .columns = {
            id(),
            indexed(foreign("repair_id", "repairs", OnDelete::SetNull)),
            indexed(foreign("client_id", "clients", OnDelete::SetNull)),
            required(text("channel", 20)),
            text("phone", 40),
            long_text("message"),
            Column{.name = "success", .kind = Kind::Boolean, .nullable = false, .program_default = false},
            long_text("error"),
            text("provider_id", 120),
            indexed(stamp("created_at")),
        }};
}

} // namespace records
