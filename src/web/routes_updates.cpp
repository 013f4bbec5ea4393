/*
 * Serves the software updates page and its actions. The GET handlers build an UpdatesPage from the
 * update services and render it. Each POST handler acts on one service and redirects to
 * "/admin/updates" with an "ok" or "err" query notice, which show_updates reads back.
 * start_download launches a background download; show_progress returns the progress fragment while
 * it runs and the whole page once it has ended. show_finished then puts the ended download's
 * outcome in place of any notice from the address.
 */
#include "web/routes_updates.h"

#include <filesystem>

#include "core/clock.h"
#include "core/logging.h"
#include "services/update_downloads.h"
#include "services/update_service.h"
#include "services/update_settings.h"
#include "web/context.h"
#include "web/guards.h"
#include "web/redirects.h"
#include "web/render.h"
#include "web/router.h"
#include "web/update_views.h"

namespace web {

namespace {

namespace fs = std::filesystem;

constexpr const char* LOGGER = "orva.web.updates";
constexpr const char* HOME = "/admin/updates";
constexpr const char* CHECK_FAILED = "Vérification échouée — vérifiez la connexion Internet";
constexpr const char* UP_TO_DATE = "Vous êtes à jour";
constexpr const char* BUSY = "Un téléchargement est déjà en cours : attendez qu'il se termine.";

/// The outcome of the download that ended since the page was last shown, in place of the address's notices.
void show_finished(UpdatesPage& page)
{
    const std::optional<core::Outcome<>> finished = update_downloads::take_finished();
    if (!finished)
        return;
    // Both notices are cleared before the outcome's own slot is filled, so a stale address notice
    // never sits beside the download's result.
    page.success.reset();
    page.error.reset();
    (finished->ok ? page.success : page.error) = finished->message;
}

Response show_updates(RequestContext& ctx)
{
    UpdatesPage page{.state = update_service::get_state(),
        .server = update_settings::update_server(),
        .download = update_downloads::current(),
        .installer_on_disk = update_service::get_downloaded_path().has_value(),
        .now = core::now_utc(),
        .success = query_notice(ctx, "ok"),
        .error = query_notice(ctx, "err")};
    // Runs after the query notices are read, so a finished download's outcome overrides them.
    show_finished(page);
    return render(ctx, "updates_page.html", page.to_data());
}

/// The progress fragment while the download runs; once it has ended, the whole page, which shows the outcome.
Response show_progress(RequestContext& ctx)
{
    const update_downloads::Snapshot download = update_downloads::current();
    // When no download is running, the poll gets the whole page back, and that page shows the
    // outcome through show_finished.
    if (!download.running)
        return page_again(ctx, HOME);
    return render(ctx, "_updates_progress.html", download_progress_value(download, core::now_utc()));
}

Response check_now(RequestContext&)
{
    // Refusals come in order: a disabled server is reported before any network check, and
    // update_available is consulted only after a successful check.
    if (!update_settings::update_server().enabled())
        return see_other_with(HOME, "err", update_service::UPDATES_OFF);
    if (!update_service::check_remote().ok)
        return see_other_with(HOME, "err", CHECK_FAILED);
    // Example: an update of version "2.4.0" gives the notice "Nouvelle version v2.4.0 disponible";
    // no update gives UP_TO_DATE.
    if (const std::optional<update_service::UpdateInfo> update = update_service::update_available())
        return see_other_with(HOME, "ok", "Nouvelle version v" + update->version + " disponible");
    return see_other_with(HOME, "ok", UP_TO_DATE);
}

Response start_download(RequestContext& ctx)
{
    // The service's refusal is reported before any start is tried; start() returning false is
    // reported as BUSY.
    if (const std::optional<std::string> refusal = update_service::refusal_before_download())
        return see_other_with(HOME, "err", *refusal);
    if (!update_downloads::start())
        return see_other_with(HOME, "err", BUSY);
    // Logged only once the download has actually started, with the acting account's id.
    core::logger(LOGGER)->info("Téléchargement de la mise à jour demandé par l'utilisateur {}", ctx.signed_in_user().id);
    return see_other(HOME);
}

Response installer(RequestContext&)
{
    const std::optional<fs::path> file = update_service::get_downloaded_path();
    // With no installer recorded, the browser goes back to the page rather than getting an error.
    if (!file)
        return see_other(HOME);
    // The file is handed out under its own name as generic binary content.
    return download_file(*file, file->filename().string(), "application/octet-stream");
}

Response clear(RequestContext& ctx)
{
    update_service::clear_downloaded();
    core::logger(LOGGER)->info("Installateur supprimé par l'utilisateur {}", ctx.signed_in_user().id);
    return see_other(HOME);
}

Response save_server(RequestContext& ctx)
{
    // An address fixed by the environment is refused before anything is saved.
    if (update_settings::update_server().from_environment)
        return see_other_with(HOME, "err", "Adresse fixée par la variable d'environnement ORVA_UPDATE_URL.");
    // A missing field is saved as an empty text; the service's outcome picks both the notice kind
    // and its message.
    const core::Outcome<> outcome = update_settings::save_update_server(ctx.form().text("update_url").value_or(""));
    return see_other_with(HOME, outcome.ok ? "ok" : "err", outcome.message);
}

} // namespace

void register_update_routes(Router& router)
{
    // Every route that changes state is a POST needing the "settings" write right; the page, its
    // progress and the installer file need only read.
    router.get("/admin/updates", show_updates, require_module("settings", "read"));
    router.get("/admin/updates/progress", show_progress, require_module("settings", "read"));
    router.post("/admin/updates/check", check_now, require_module("settings", "write"));
    router.post("/admin/updates/download", start_download, require_module("settings", "write"));
    router.get("/admin/updates/installer", installer, require_module("settings", "read"));
    router.post("/admin/updates/clear", clear, require_module("settings", "write"));
    router.post("/admin/updates/server", save_server, require_module("settings", "write"));
}

} // namespace web
