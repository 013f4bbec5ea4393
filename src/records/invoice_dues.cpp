#include "records/invoice_dues.h"

#include "db/running_totals.h"
#include "records/tables.h"

namespace records {

// What remains due on the unpaid and partly paid invoices, per shop and technician of their repair (0 for none):
// the dashboard and the owner's summary read it per shop or per technician instead of looking up the repair of
// every unpaid invoice. An invoice counts while both it and its repair exist: whichever of the two goes first
// takes the invoice out (a repair's cascade deletes its invoice after the repair row is gone, a client's deletes
// the invoice before the repair).
db::RunningTotals invoice_dues_totals()
{
    return {.name = "invoice_dues",
        .create = "CREATE TABLE IF NOT EXISTS invoice_dues (boutique_id INTEGER NOT NULL, technician_id INTEGER NOT NULL, "
                  "invoices INTEGER NOT NULL, due FLOAT NOT NULL, PRIMARY KEY (boutique_id, technician_id)) WITHOUT ROWID",
        .recount = "INSERT INTO invoice_dues (boutique_id, technician_id, invoices, due) SELECT coalesce(r.boutique_id, 0), "
                   "coalesce(r.technician_id, 0), COUNT(*), total(i.total_amount - i.paid_amount) FROM invoices AS i "
                   "JOIN repairs AS r ON r.id = i.repair_id WHERE i.status IN ('unpaid', 'partial') GROUP BY 1, 2",
        .triggers = {
            "CREATE TRIGGER IF NOT EXISTS invoice_dues_invoice_added AFTER INSERT ON invoices "
            "WHEN NEW.status IN ('unpaid', 'partial') BEGIN "
            "INSERT INTO invoice_dues (boutique_id, technician_id, invoices, due) SELECT coalesce(boutique_id, 0), "
            "coalesce(technician_id, 0), 1, NEW.total_amount - NEW.paid_amount FROM repairs WHERE id = NEW.repair_id "
            "ON CONFLICT DO UPDATE SET invoices = invoices + 1, due = due + excluded.due; END",

            "CREATE TRIGGER IF NOT EXISTS invoice_dues_invoice_removed AFTER DELETE ON invoices "
            "WHEN OLD.status IN ('unpaid', 'partial') BEGIN "
            "UPDATE invoice_dues SET invoices = invoices - 1, due = due - (OLD.total_amount - OLD.paid_amount) "
            "FROM repairs AS r WHERE r.id = OLD.repair_id AND invoice_dues.boutique_id = coalesce(r.boutique_id, 0) "
            "AND invoice_dues.technician_id = coalesce(r.technician_id, 0); END",

            "CREATE TRIGGER IF NOT EXISTS invoice_dues_invoice_changed AFTER UPDATE OF status, total_amount, "
            "paid_amount, repair_id ON invoices BEGIN "
            "UPDATE invoice_dues SET invoices = invoices - 1, due = due - (OLD.total_amount - OLD.paid_amount) "
            "FROM repairs AS r WHERE OLD.status IN ('unpaid', 'partial') AND r.id = OLD.repair_id "
            "AND invoice_dues.boutique_id = coalesce(r.boutique_id, 0) "
            "AND invoice_dues.technician_id = coalesce(r.technician_id, 0); "
            "INSERT INTO invoice_dues (boutique_id, technician_id, invoices, due) SELECT coalesce(boutique_id, 0), "
            "coalesce(technician_id, 0), 1, NEW.total_amount - NEW.paid_amount FROM repairs "
            "WHERE id = NEW.repair_id AND NEW.status IN ('unpaid', 'partial') "
            "ON CONFLICT DO UPDATE SET invoices = invoices + 1, due = due + excluded.due; END",

            "CREATE TRIGGER IF NOT EXISTS invoice_dues_repair_moved AFTER UPDATE OF boutique_id, technician_id "
            "ON repairs WHEN coalesce(OLD.boutique_id, 0) <> coalesce(NEW.boutique_id, 0) "
            "OR coalesce(OLD.technician_id, 0) <> coalesce(NEW.technician_id, 0) BEGIN "
            "UPDATE invoice_dues SET invoices = invoices - 1, due = due - (i.total_amount - i.paid_amount) "
            "FROM invoices AS i WHERE i.repair_id = OLD.id AND i.status IN ('unpaid', 'partial') "
            "AND invoice_dues.boutique_id = coalesce(OLD.boutique_id, 0) "
            "AND invoice_dues.technician_id = coalesce(OLD.technician_id, 0); "
            "INSERT INTO invoice_dues (boutique_id, technician_id, invoices, due) SELECT coalesce(NEW.boutique_id, 0), "
            "coalesce(NEW.technician_id, 0), 1, total_amount - paid_amount FROM invoices "
            "WHERE repair_id = NEW.id AND status IN ('unpaid', 'partial') "
            "ON CONFLICT DO UPDATE SET invoices = invoices + 1, due = due + excluded.due; END",

            "CREATE TRIGGER IF NOT EXISTS invoice_dues_repair_removed BEFORE DELETE ON repairs BEGIN "
            "UPDATE invoice_dues SET invoices = invoices - 1, due = due - (i.total_amount - i.paid_amount) "
            "FROM invoices AS i WHERE i.repair_id = OLD.id AND i.status IN ('unpaid', 'partial') "
            "AND invoice_dues.boutique_id = coalesce(OLD.boutique_id, 0) "
            "AND invoice_dues.technician_id = coalesce(OLD.technician_id, 0); END",
        }};
}

} // namespace records
