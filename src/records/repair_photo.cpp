#include "records/repair_photo.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

db::Table repair_photos_table()
{
    using db::Column, db::Kind, db::OnDelete;
    using namespace columns;
    return db::Table{.name = "repair_photos",
        .columns = {
            id(),
            required(indexed(foreign("repair_id", "repairs", OnDelete::Cascade))),
            Column{.name = "kind", .kind = Kind::Text, .width = 10, .nullable = false, .index = true},
            Column{.name = "filename", .kind = Kind::Text, .width = 120, .nullable = false},
            Column{.name = "mime_type", .kind = Kind::Text, .width = 40, .nullable = false},
            Column{.name = "size_bytes", .kind = Kind::Integer, .nullable = false, .program_default = 0LL},
            text("sha256", 64),
            long_text("note"),
            foreign("uploaded_by", "users", OnDelete::SetNull),
            indexed(stamp("created_at")),
        }};
}

} // namespace records
