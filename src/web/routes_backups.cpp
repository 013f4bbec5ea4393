#include "web/routes_backups.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/text.h"
#include "db/session.h"
#include "services/audit.h"
#include "services/backup_service.h"
#include "services/backup_settings.h"
#include "services/backup_tasks.h"
#include "web/backup_views.h"
#include "web/client_ip.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/redirects.h"
#include "web/render.h"
#include "web/router.h"

namespace web {

namespace {

namespace fs = std::filesystem;
using records::BackupRecord;

constexpr const char* LOGGER = "orva.web.backups";
constexpr const char* HOME = "/admin/backups";
constexpr std::size_t MAX_NOTES_LENGTH = 500;
constexpr const char* BUSY = "Une sauvegarde ou une restauration est déjà en cours : attendez qu'elle se termine.";

struct Author {
    std::int64_t user_id = 0;
    std::optional<std::string> ip_address;
};

Author author_of(const RequestContext& ctx)
{
    return Author{.user_id = ctx.signed_in_user().id, .ip_address = client_ip(ctx.request())};
}

Response back_with(std::string_view parameter, const std::string& message)
{
    return see_other_with(HOME, parameter, message);
}

// ---- The page.

BackupsPage backups_page(RequestContext& ctx)
{
    db::Session& db = ctx.db();
    BackupsPage page{.backups = backup_service::list_backups(db),
        .total_size_bytes = backup_service::total_size_bytes(db),
        .backup_dir = backup_service::backup_dir(),
        .last_backup_at = backup_service::last_backup_at(db),
        .now = core::now_utc(),
        .copy_folder = backup_settings::copy_folder(),
        .task = backup_tasks::current(),
        .success = query_notice(ctx, "ok"),
        .error = query_notice(ctx, "err")};
    page.overdue = backup_service::backup_overdue(db, page.now);
    std::error_code error;
    const fs::space_info space = fs::space(page.backup_dir, error);
    if (!error)
        page.free_bytes = space.available;
    page.copy_folder_missing = page.copy_folder && !fs::is_directory(page.copy_folder->path, error);
    return page;
}

/// The outcome of the operation that ended since the page was last shown, in place of the address's notices.
void show_finished(BackupsPage& page)
{
    std::optional<backup_tasks::Finished> finished = backup_tasks::take_finished();
    if (!finished)
        return;
    page.success.reset();
    page.error.reset();
    (finished->outcome.ok ? page.success : page.error) = finished->outcome.message;
    page.warnings = std::move(finished->warnings);
}

Response show_backups(RequestContext& ctx)
{
    const backup_service::Reconciliation reconciliation = backup_service::reconcile_with_disk(ctx.db());
    BackupsPage page = backups_page(ctx);
    page.unrecorded_files = reconciliation.unrecorded_files;
    show_finished(page);
    return render(ctx, "backups_list.html", page.to_data());
}

/// The progress fragment while the operation runs; once it has ended, the whole page again, which shows the
/// outcome.
Response show_progress(RequestContext& ctx)
{
    const backup_tasks::Snapshot task = backup_tasks::current();
    if (!task.running)
        return page_again(ctx, HOME);
    return render(ctx, "_backups_progress.html", progress_value(task, core::now_utc()));
}

// ---- Creating.

core::Outcome<> make_manual_backup(const Author& author, bool encrypt, const std::string& notes,
    const backup_service::Progress& progress)
{
    try {
        db::Session session;
        const BackupRecord record = backup_service::create_backup(session,
            backup_service::BackupRequest{.kind = std::string(records::BACKUP_MANUAL), .encrypt = encrypt,
                .notes = notes},
            progress);
        const nlohmann::ordered_json details = {{"filename", record.filename}, {"encrypted", record.encrypted},
            {"size_bytes", record.size_bytes}, {"kind", record.kind}};
        audit::log({.action = "backup.created", .user_id = author.user_id, .entity = "backup",
                       .entity_id = record.id, .details = details, .ip_address = author.ip_address},
            &session);
        return core::accept("Sauvegarde créée : " + record.filename);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->error("Échec création backup manuel : {}", e.what());
        return core::refuse(std::string("Échec de la sauvegarde : ") + e.what());
    }
}

Response create(RequestContext& ctx)
{
    const Form& form = ctx.form();
    const std::string notes = core::trim(form.long_text("notes").value_or(""));
    if (core::utf8_length(notes) > MAX_NOTES_LENGTH)
        return back_with("err", "Notes : " + std::to_string(MAX_NOTES_LENGTH) + " caractères maximum");
    const bool encrypt = form.flag("encrypt");
    const Author author = author_of(ctx);
    const bool started = backup_tasks::start(backup_tasks::Operation::Backup,
        [author, encrypt, notes](const backup_service::Progress& progress) {
            return make_manual_backup(author, encrypt, notes, progress);
        });
    return started ? see_other(HOME) : back_with("err", BUSY);
}

// ---- One backup.

std::optional<BackupRecord> backup_of_path(RequestContext& ctx)
{
    return backup_service::get_backup(ctx.db(), ctx.path_id("backup_id"));
}

Response download_backup(RequestContext& ctx)
{
    const std::optional<BackupRecord> record = backup_of_path(ctx);
    const std::optional<fs::path> file = record ? backup_service::get_backup_path(*record) : std::nullopt;
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return see_other(HOME);
    return download_file(*file, record->filename, "application/octet-stream");
}

core::Outcome<> restore_for(const Author& author, std::int64_t backup_id, const backup_service::Progress& progress)
{
    audit::log({.action = "backup.restored", .user_id = author.user_id, .entity = "backup", .entity_id = backup_id,
        .details = nlohmann::ordered_json{{"initiated", true}}, .ip_address = author.ip_address});
    db::Session session;
    return backup_service::restore_backup(session, backup_id, progress);
}

Response restore(RequestContext& ctx)
{
    const std::int64_t backup_id = ctx.path_id("backup_id");
    const Author author = author_of(ctx);
    const bool started = backup_tasks::start(backup_tasks::Operation::Restore,
        [author, backup_id](const backup_service::Progress& progress) {
            return restore_for(author, backup_id, progress);
        });
    return started ? see_other(HOME) : back_with("err", BUSY);
}

Response delete_backup(RequestContext& ctx)
{
    const std::optional<BackupRecord> record = backup_of_path(ctx);
    if (!record)
        return see_other(HOME);
    const Author author = author_of(ctx);
    audit::log({.action = "backup.deleted", .user_id = author.user_id, .entity = "backup", .entity_id = record->id,
                   .details = nlohmann::ordered_json{{"filename", record->filename}},
                   .ip_address = author.ip_address},
        &ctx.db());
    backup_service::delete_backup(ctx.db(), record->id);
    return see_other(HOME);
}

// ---- The copy folder.

Response save_copy_folder(RequestContext& ctx)
{
    const core::Outcome<> outcome = backup_settings::save_copy_folder(ctx.form().text("copy_dir").value_or(""));
    return back_with(outcome.ok ? "ok" : "err", outcome.message);
}

} // namespace

void register_backup_routes(Router& router)
{
    router.get("/admin/backups", show_backups, require_module("settings", "read"));
    router.get("/admin/backups/progress", show_progress, require_module("settings", "read"));
    router.post("/admin/backups/create", create, require_module("settings", "write"));
    router.post("/admin/backups/copy-folder", save_copy_folder, require_module("settings", "write"));
    router.get("/admin/backups/{backup_id:int}/download", download_backup, require_module("settings", "read"));
    router.post("/admin/backups/{backup_id:int}/restore", restore, require_module("settings", "write"));
    router.post("/admin/backups/{backup_id:int}/delete", delete_backup, require_module("settings", "write"));
}

} // namespace web
