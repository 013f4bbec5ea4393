#include "records/backup.h"

#include <cmath>

#include "records/columns.h"
#include "records/tables.h"

namespace records {

std::string_view BackupRecord::kind_label() const
{
    for (const auto& [name, label] : BACKUP_KINDS)
        if (name == kind)
            return label;
    return kind;
}

double BackupRecord::size_mb() const
{
    return std::round(static_cast<double>(size_bytes) / (1024.0 * 1024.0) * 100.0) / 100.0;
}

db::Table backup_records_table()
{
    using db::Column, db::Kind;
    using namespace columns;
    using namespace std::literals;
    return db::Table{.name = "backup_records",
        .columns = {
            id(),
            Column{.name = "filename", .kind = Kind::Text, .width = 255, .nullable = false, .unique = true},
            Column{.name = "kind", .kind = Kind::Text, .width = 20, .nullable = false,
                .program_default = "scheduled"sv, .index = true},
            Column{.name = "size_bytes", .kind = Kind::Integer, .nullable = false, .program_default = 0LL},
            text("sha256", 64),
            Column{.name = "encrypted", .kind = Kind::Boolean, .nullable = false, .program_default = false},
            long_text("notes"),
            indexed(stamp("created_at")),
        }};
}

} // namespace records
