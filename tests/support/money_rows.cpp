/*
 * Builds repairs, invoices and cash sessions through the service functions. Each call uses its own
 * db::Session and turns a refused core::Outcome into a runtime_error that carries the service's
 * message.
 */
#include "support/money_rows.h"

#include <stdexcept>

#include "db/session.h"
#include "services/cash_service.h"
#include "services/invoice_service.h"
#include "services/repair_service.h"

namespace support {

std::int64_t add_invoiceable_repair(const InvoiceableRepair& row)
{
    db::Session session;
    // The device brand and model are fixed; the row gives only the client, shop, status, estimate
    // and deposit.
    const core::Outcome<records::Repair> created = repair_service::create_repair(session,
        repair_service::RepairCreate{.client_id = row.client_id, .device_brand = "Tecno", .device_model = "Spark 10",
            .status = row.status, .estimated_cost = row.estimated_cost, .deposit_amount = row.deposit_amount,
            .boutique_id = row.boutique_id},
        std::nullopt);
    if (!created.ok)
        throw std::runtime_error("réparation : " + created.message);
    // Only the new repair's id is returned, not the record.
    return created.object->id;
}

records::Invoice raise_invoice(const InvoiceableRepair& row)
{
    // The repair is created in its own session before a second session raises the invoice for it.
    const std::int64_t repair_id = add_invoiceable_repair(row);
    db::Session session;
    const core::Outcome<records::Invoice> raised = invoice_service::create_invoice_for_repair(session, repair_id);
    // The exception text carries the invoice service's refusal message after the "facture : "
    // prefix.
    if (!raised.ok)
        throw std::runtime_error("facture : " + raised.message);
    return *raised.object;
}

records::CashSession open_cash_session(std::int64_t user_id, std::optional<std::int64_t> boutique_id,
    double opening_amount)
{
    db::Session session;
    // The user, shop and opening amount are passed straight to the cash service. A refusal, such
    // as one it reports for a session it will not open, throws with its message.
    const core::Outcome<records::CashSession> opened =
        cash_service::open_session(session, user_id, boutique_id, opening_amount);
    if (!opened.ok)
        throw std::runtime_error("caisse : " + opened.message);
    return *opened.object;
}

} // namespace support
