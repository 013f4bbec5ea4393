#include "records/cash.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

using db::Column, db::Kind, db::OnDelete;
using namespace columns;
using namespace std::literals;

db::Table cash_sessions_table()
{
    return db::Table{.name = "cash_sessions",
        .columns = {
            id(),
            Column{.name = "reference", .kind = Kind::Text, .width = 32, .nullable = false, .unique = true},
            foreign("boutique_id", "boutiques", OnDelete::SetNull),
            // Mandatory, yet SET NULL: deleting a user who opened a session is refused before it gets here.
            required(foreign("opened_by_id", "users", OnDelete::SetNull)),
            foreign("closed_by_id", "users", OnDelete::SetNull),
            Column{.name = "status", .kind = Kind::Text, .width = 16, .nullable = false,
                .program_default = "open"sv},
            Column{.name = "opening_amount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            real("theoretical_amount"),
            real("counted_amount"),
            real("variance"),
            long_text("notes_open"),
            long_text("notes_close"),
            stamp("opened_at"),
            datetime("closed_at"),
        },
        .checks = {
            {.name = "ck_cashsession_status", .expression = "status IN ('open', 'closed')"},
            {.name = "ck_cashsession_opening_pos", .expression = "opening_amount >= 0"},
        },
        .indexes = {
            // At most one open session per shop (sessions of no shop count as one shop): the opening checks it in
            // its write transaction, and this index refuses what would slip past that check.
            {.name = "ux_cash_sessions_one_open", .columns = {"coalesce(boutique_id, 0)"}, .unique = true,
                .where = "status = 'open'"},
            // The session lists: every shop's, or one shop's, newest opening first.
            {.name = "ix_cash_sessions_opened_at", .columns = {"opened_at"}},
            {.name = "ix_cash_sessions_shop_opened", .columns = {"boutique_id", "opened_at"}},
        }};
}

db::Table cash_movements_table()
{
    return db::Table{.name = "cash_movements",
        .columns = {
            id(),
            required(indexed(foreign("session_id", "cash_sessions", OnDelete::Cascade))),
            foreign("user_id", "users", OnDelete::SetNull),
            Column{.name = "kind", .kind = Kind::Text, .width = 16, .nullable = false},
            Column{.name = "amount", .kind = Kind::Real, .nullable = false},
            Column{.name = "label", .kind = Kind::Text, .width = 160, .nullable = false},
            long_text("note"),
            stamp("created_at"),
        },
        .checks = {
            {.name = "ck_cashmove_kind",
                .expression = "kind IN ('opening_float', 'cash_in', 'cash_out', 'expense', 'correction')"},
        },
        .indexes = {
            // A session's summary totals its movements by kind from this index alone.
            {.name = "ix_cash_movements_session_kind", .columns = {"session_id", "kind", "amount"}},
        }};
}

} // namespace records
