#include "records/sale.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

using db::Column, db::Kind, db::OnDelete;
using namespace columns;
using namespace std::literals;

db::Table sales_table()
{
    return db::Table{.name = "sales",
        .columns = {
            id(),
            Column{.name = "reference", .kind = Kind::Text, .width = 40, .nullable = false, .unique = true,
                .index = true},
            indexed(foreign("boutique_id", "boutiques", OnDelete::SetNull)),
            indexed(foreign("client_id", "clients", OnDelete::SetNull)),
            foreign("user_id", "users", OnDelete::SetNull),
            indexed(foreign("cash_session_id", "cash_sessions", OnDelete::SetNull)),
            Column{.name = "subtotal", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "discount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "total_amount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "paid_amount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "status", .kind = Kind::Text, .width = 20, .nullable = false,
                .program_default = "open"sv, .index = true},
            long_text("notes"),
            indexed(stamp("created_at")),
            stamp("updated_at"),
        },
        .checks = {
            {.name = "ck_sale_status", .expression = "status IN ('open', 'paid', 'partial', 'cancelled')"},
            {.name = "ck_sale_subtotal_pos", .expression = "subtotal >= 0"},
            {.name = "ck_sale_discount_pos", .expression = "discount >= 0"},
        },
        .indexes = {
            // A shop's sales of a day (today's figures of the counter): without it the shop's index alone is
            // walked over every sale the shop ever made.
            {.name = "ix_sales_boutique_created", .columns = {"boutique_id", "created_at"}},
        }};
}

db::Table sale_lines_table()
{
    return db::Table{.name = "sale_lines",
        .columns = {
            id(),
            required(indexed(foreign("sale_id", "sales", OnDelete::Cascade))),
            foreign("component_id", "components", OnDelete::SetNull),
            Column{.name = "label", .kind = Kind::Text, .width = 180, .nullable = false},
            Column{.name = "unit_price", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "quantity", .kind = Kind::Integer, .nullable = false, .program_default = 1LL},
            Column{.name = "line_total", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
        },
        .checks = {
            {.name = "ck_saleline_qty_pos", .expression = "quantity > 0"},
            {.name = "ck_saleline_price_pos", .expression = "unit_price >= 0"},
        }};
}

} // namespace records
