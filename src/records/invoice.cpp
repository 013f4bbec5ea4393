#include "records/invoice.h"

#include "records/columns.h"
#include "records/tables.h"

namespace records {

using db::Column, db::Kind, db::OnDelete;
using namespace columns;
using namespace std::literals;

db::Table invoices_table()
{
    // At most one invoice per repair, whatever its status.
    Column repair_id = required(foreign("repair_id", "repairs", OnDelete::Cascade));
    repair_id.unique = true;
    return db::Table{.name = "invoices",
        .columns = {
            id(),
            Column{.name = "reference", .kind = Kind::Text, .width = 40, .nullable = false, .unique = true,
                .index = true},
            repair_id,
            required(indexed(foreign("client_id", "clients", OnDelete::Cascade))),
            Column{.name = "total_amount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "paid_amount", .kind = Kind::Real, .nullable = false, .program_default = 0.0},
            Column{.name = "status", .kind = Kind::Text, .width = 20, .nullable = false,
                .program_default = "unpaid"sv, .index = true},
            text("notes", 500),
            stamp("created_at"),
            stamp("updated_at"),
        },
        .indexes = {
            // What a client has spent (the client list shows it on every row) is read from this index alone.
            {.name = "ix_invoices_client_paid", .columns = {"client_id", "status", "paid_amount"}},
            // The invoice list, newest first, with or without its status filter.
            {.name = "ix_invoices_created_at", .columns = {"created_at"}},
            {.name = "ix_invoices_status_created", .columns = {"status", "created_at"}},
            // What remains due (dashboard, per shop and technician) is summed from this index alone.
            {.name = "ix_invoices_status_amounts", .columns = {"status", "repair_id", "total_amount", "paid_amount"}},
            // A payment's invoice status and repair, for the payments grouped by the repair's technician.
            {.name = "ix_invoices_payment_lookup", .columns = {"id", "status", "repair_id"}},
            // The search walks the invoices newest first and tests the reference and the client from this index
            // alone: a text found in no invoice costs one pass over it, not one over the table.
            {.name = "ix_invoices_search", .columns = {"created_at", "reference", "client_id"}},
        }};
}

db::Table payments_table()
{
    return db::Table{.name = "payments",
        .columns = {
            id(),
            indexed(foreign("invoice_id", "invoices", OnDelete::Cascade)),
            indexed(foreign("sale_id", "sales", OnDelete::Cascade)),
            Column{.name = "amount", .kind = Kind::Real, .nullable = false},
            Column{.name = "method", .kind = Kind::Text, .width = 40, .nullable = false,
                .program_default = "cash"sv},
            text("reference", 80),
            text("note", 255),
            foreign("user_id", "users", OnDelete::SetNull),
            indexed(foreign("cash_session_id", "cash_sessions", OnDelete::SetNull)),
            stamp("created_at"),
        },
        .checks = {
            {.name = "ck_payment_target_xor",
                .expression = "(invoice_id IS NOT NULL AND sale_id IS NULL) OR "
                              "(invoice_id IS NULL AND sale_id IS NOT NULL)"},
        },
        .indexes = {
            // The payments overview walks a period newest first and totals it by method from this index alone,
            // and finds there what each payment settled (for its shop).
            {.name = "ix_payments_created_method",
                .columns = {"created_at", "method", "amount", "invoice_id", "sale_id", "cash_session_id"}},
            // A session's summary (the Z report) totals its payments by method from this index alone.
            {.name = "ix_payments_session_method", .columns = {"cash_session_id", "method", "amount"}},
        }};
}

} // namespace records
