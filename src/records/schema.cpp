#include "db/registry.h"
#include "records/tables.h"

namespace db {

const std::vector<Table>& model_tables()
{
    // Definition order: creation and reconciliation walk the tables in this order.
    static const std::vector<Table> tables = {
        records::boutiques_table(),
        records::users_table(),
        records::audit_logs_table(),
        records::clients_table(),
        records::repairs_table(),
        records::repair_history_table(),
        records::repair_components_table(),
        records::repair_photos_table(),
        records::components_table(),
        records::stock_movements_table(),
        records::invoices_table(),
        records::payments_table(),
        records::sales_table(),
        records::sale_lines_table(),
        records::cash_sessions_table(),
        records::cash_movements_table(),
        records::fne_certifications_table(),
        records::notification_logs_table(),
        records::backup_records_table(),
        records::local_faults_table(),
        records::diagnostic_events_table(),
        records::diagnostic_sync_state_table(),
    };
    return tables;
}

} // namespace db
