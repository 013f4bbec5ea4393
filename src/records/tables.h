#pragma once

#include <string>
#include <vector>

#include "db/forward.h"

// The table declarations of every record family; model_tables() lists them in model definition order.
namespace records {

/// Every table of the data model, in model definition order: what the application hands to the database layer
/// to create and reconcile.
const std::vector<db::Table>& model_tables();

/// The tables of running totals the database keeps in step with the model's rows (see db/running_totals.h).
const std::vector<db::RunningTotals>& running_totals();
/// Brings a database to this program's schema: the model's tables created and reconciled, then the running totals
/// recounted and the missing text indexes (records/text_indexes.h) filled. Run it outside any transaction (see db::reconcile_schema); returns reconciliation's action lines.
std::vector<std::string> prepare_schema(db::Session& session);

db::Table boutiques_table();
db::Table users_table();
db::Table audit_logs_table();
db::Table clients_table();
db::Table repairs_table();
db::Table repair_history_table();
db::Table repair_components_table();
db::Table repair_photos_table();
db::Table components_table();
db::Table stock_movements_table();
db::Table invoices_table();
db::Table payments_table();
db::Table sales_table();
db::Table sale_lines_table();
db::Table cash_sessions_table();
db::Table cash_movements_table();
db::Table fne_certifications_table();
db::Table notification_logs_table();
db::Table backup_records_table();
db::Table local_faults_table();
db::Table diagnostic_events_table();
db::Table diagnostic_sync_state_table();
db::RunningTotals invoice_dues_totals();
db::RunningTotals repair_counts_totals();

} // namespace records
