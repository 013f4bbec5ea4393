/*
 * Adds a repair or an invoice through the plain overloads, then rewrites its dated columns with
 * further statements on a new session, and returns the new id.
 */
#include "support/dated_rows.h"

#include "db/session.h"
#include "db/values.h"

namespace support {

std::int64_t add_repair(const RepairRow& row, const RepairExtras& extras)
{
    const std::int64_t repair_id = add_repair(row);
    db::Session session;
    // coalesce keeps the created_at set at insertion when a NULL is bound; technician, completion
    // time and brand have no coalesce, so they take whatever is bound.
    SQLite::Statement update = session.prepare(
        "UPDATE repairs SET technician_id = :technician_id, created_at = coalesce(:created_at, created_at), "
        "completed_at = :completed_at, device_brand = :brand WHERE id = :id");
    db::bind(update, ":technician_id", extras.technician_id);
    db::bind(update, ":created_at", extras.created_at);
    db::bind(update, ":completed_at", extras.completed_at);
    db::bind(update, ":brand", extras.device_brand);
    db::bind(update, ":id", repair_id);
    update.exec();
    return repair_id;
}

std::int64_t add_invoice(const InvoiceRow& row, const InvoiceDates& dates)
{
    const std::int64_t invoice_id = add_invoice(row);
    db::Session session;
    SQLite::Statement invoice = session.prepare(
        "UPDATE invoices SET created_at = coalesce(:created_at, created_at) WHERE id = :id");
    db::bind(invoice, ":created_at", dates.created_at);
    db::bind(invoice, ":id", invoice_id);
    invoice.exec();
    // Every payment of the invoice gets the paid time; when the invoice has no payment rows, this
    // step changes nothing.
    SQLite::Statement payment = session.prepare(
        "UPDATE payments SET created_at = coalesce(:paid_at, created_at) WHERE invoice_id = :id");
    db::bind(payment, ":paid_at", dates.paid_at);
    db::bind(payment, ":id", invoice_id);
    payment.exec();
    return invoice_id;
}

} // namespace support
