#include "db/registry.h"
#include "db/running_totals.h"
#include "db/schema.h"
#include "db/text_index.h"
#include "records/text_indexes.h"
#include "records/tables.h"

namespace records {

const std::vector<db::Table>& model_tables()
{
    // Definition order: creation and reconciliation walk the tables in this order.
    static const std::vector<db::Table> tables = {
        boutiques_table(),
        users_table(),
        audit_logs_table(),
        clients_table(),
        repairs_table(),
        repair_history_table(),
        repair_components_table(),
        repair_photos_table(),
        components_table(),
        stock_movements_table(),
        invoices_table(),
        payments_table(),
        sales_table(),
        sale_lines_table(),
        cash_sessions_table(),
        cash_movements_table(),
        fne_certifications_table(),
        notification_logs_table(),
        backup_records_table(),
        local_faults_table(),
        diagnostic_events_table(),
        diagnostic_sync_state_table(),
    };
    return tables;
}

const std::vector<db::RunningTotals>& running_totals()
{
    static const std::vector<db::RunningTotals> totals = {invoice_dues_totals(), repair_counts_totals()};
    return totals;
}

std::vector<std::string> prepare_schema(db::Session& session)
{
    db::init_db(session, model_tables());
    std::vector<std::string> actions = db::reconcile_schema(session, model_tables());
    db::keep_running_totals(session, running_totals());
    db::keep_text_indexes(session, TEXT_INDEXES);
    return actions;
}

} // namespace records
