#include "server/app.h"

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "api/api_agent.h"
#include "api/api_auth.h"
#include "api/api_boutiques.h"
#include "api/api_clients.h"
#include "api/api_components.h"
#include "api/api_dashboard.h"
#include "api/api_document.h"
#include "api/api_invoices.h"
#include "api/api_patron.h"
#include "api/api_printer.h"
#include "api/api_repairs.h"
#include "api/api_users.h"
#include "api/api_signatures.h"
#include "core/config.h"
#include "core/logging.h"
#include "db/integrity.h"
#include "db/session.h"
#include "outside/core_client.h"
#include "records/tables.h"
#include "server/scheduler.h"
#include "services/diagnostic_service.h"
#include "services/backup_service.h"
#include "services/backup_tasks.h"
#include "services/fne_service.h"
#include "services/photo_service.h"
#include "services/ready_notices.h"
#include "services/update_downloads.h"
#include "services/update_service.h"
#include "services/user_service.h"
#include "web/context.h"
#include "web/filters.h"
#include "web/guards.h"
#include "web/routes_admin.h"
#include "web/routes_assets.h"
#include "web/routes_audit.h"
#include "web/routes_auth.h"
#include "web/routes_backups.h"
#include "web/routes_cash.h"
#include "web/routes_clients.h"
#include "web/routes_components.h"
#include "web/routes_dashboard.h"
#include "web/routes_search.h"
#include "web/routes_documents.h"
#include "web/routes_exports.h"
#include "web/routes_invoices.h"
#include "web/routes_language.h"
#include "web/routes_messaging.h"
#include "web/routes_patron.h"
#include "web/routes_portal.h"
#include "web/routes_printer.h"
#include "web/routes_repairs.h"
#include "web/routes_sales.h"
#include "web/routes_setup.h"
#include "web/routes_updates.h"

namespace server {

namespace fs = std::filesystem;

namespace {

web::Response health(web::RequestContext&)
{
    const nlohmann::ordered_json body = {{"status", "ok"}, {"service", core::config().company_name}};
    return web::json_text(body.dump());
}

web::Response redirect_home(web::RequestContext&)
{
    return web::temporary_redirect("/dashboard");
}

/// Serves what lies under the static folder; a path that leaves the folder counts as missing.
web::Handler static_files(fs::path root)
{
    return [root = fs::weakly_canonical(root)](web::RequestContext& ctx) {
        std::error_code error;
        const fs::path wanted = fs::weakly_canonical(root / ctx.path_param("path"), error);
        const auto [root_end, _] = std::mismatch(root.begin(), root.end(), wanted.begin(), wanted.end());
        if (error || root_end != root.end() || !fs::is_regular_file(wanted, error))
            throw web::HttpError(404, "Not Found");
        return web::file(wanted, web::content_type_for(wanted));
    };
}

void create_and_reconcile_tables()
{
    db::Session session;
    const std::vector<std::string> actions = records::prepare_schema(session);
    if (actions.empty())
        return;
    const auto log = core::logger("orva");
    log->info("Schéma DB réconcilié : {} action(s)", actions.size());
    for (const std::string& action : actions)
        log->info("  {}", action);
}

} // namespace

Application assemble()
{
    Application app;
    app.router.get("/api/health", health, web::public_access(),
        {.summary = "Le serveur répond : {\"status\": \"ok\", \"service\": nom de la société}"});
    api::register_auth_routes(app.router);
    api::register_client_routes(app.router);
    api::register_repair_routes(app.router);
    api::register_component_routes(app.router);
    api::register_stock_routes(app.router);
    api::register_invoice_routes(app.router);
    api::register_user_routes(app.router);
    api::register_boutique_routes(app.router);
    api::register_dashboard_routes(app.router);
    api::register_printer_routes(app.router);
    api::register_patron_routes(app.router);
    api::register_agent_routes(app.router);

    app.filters = {web::first_run_filter(), web::session_filter()};
    // Page groups in the order of the product's sections; requests meet them in this order.
    web::register_setup_routes(app.router);
    web::register_language_routes(app.router);
    web::register_auth_routes(app.router);
    web::register_dashboard_routes(app.router);
    web::register_search_routes(app.router);
    web::register_client_routes(app.router);
    web::register_repair_routes(app.router);
    web::register_document_routes(app.router);
    web::register_export_routes(app.router);
    web::register_invoice_routes(app.router);
    web::register_component_routes(app.router);
    web::register_sale_routes(app.router);
    web::register_cash_routes(app.router);
    web::register_admin_routes(app.router);
    web::register_backup_routes(app.router);
    web::register_update_routes(app.router);
    web::register_photo_routes(app.router);
    web::register_messaging_routes(app.router);
    web::register_printer_routes(app.router);
    web::register_patron_routes(app.router);
    web::register_audit_routes(app.router);
    web::register_portal_routes(app.router);
    api::register_signature_routes(app.router);
    web::register_asset_routes(app.router);

    const fs::path static_dir = core::config().static_dir;
    if (fs::is_directory(static_dir))
        app.router.get("/static/{path:path}", static_files(static_dir), web::static_asset());
    app.router.get("/", redirect_home, web::public_access());
    // Last: the API's description is made from every route registered before it.
    api::register_document_routes(app.router);
    return app;
}

std::vector<ScheduledJob> scheduled_jobs()
{
    std::vector<ScheduledJob> jobs{
        {.id = "daily_backup", .hour = 3, .minute = 0, .work = backup_service::run_nightly_backup},
        {.id = "update_check", .hour = 8, .minute = 0, .work = update_service::run_check_job},
        {.id = "fne_retry", .work = fne_service::run_retry_job, .every = fne_service::RELANCE_PERIODE}};
    if (!core::config().core_url.empty())
        jobs.push_back({.id = "diagnostic_sync", .hour = 2, .minute = 30, .work = diagnostic_service::run_sync_job});
    return jobs;
}

void start_up()
{
    create_and_reconcile_tables();
    photo_service::prepare_storage();
    user_service::ensure_default_admin();
    user_service::ensure_super_admin();
    backup_service::prepare_backup_dir();
    update_service::prepare_update_dir();
    start_scheduler(scheduled_jobs());
    // Once at start, then daily: an installation that runs only a few hours a day still learns of new versions.
    update_service::run_check_job();
    db::start_background_check(core::config().db_path);
}

void shut_down()
{
    db::stop_background_check();
    stop_scheduler();
    // Its transfers in progress end now rather than at their time-out.
    outside::shut_down_core_client();
    backup_tasks::wait();
    update_downloads::stop();
    ready_notices::wait_until_sent();
}

} // namespace server
