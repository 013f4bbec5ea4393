/*
 * Tests the backup administration pages through an AdminServer built with the auth, dashboard,
 * admin and backup route groups. Backup operations run on a background thread managed by
 * backup_tasks. The fixture therefore waits for any pending operation and discards its outcome
 * before and after each test. post_and_wait posts a form, waits for the operation it started and
 * fetches the page, so the outcome message can be read there. Results are checked in the page
 * text, in the backup records from backup_service, in the audit journal and on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/config.h"
#include "db/session.h"
#include "http/admin_test_server.h"
#include "records/backup.h"
#include "services/audit.h"
#include "services/backup_service.h"
#include "services/backup_tasks.h"
#include "support/database.h"
#include "web/http.h"
#include "web/routes_backups.h"
#include "web/routes_dashboard.h"

using admin_test::AdminServer;
using support::HttpClient;
using support::HttpResponse;
namespace fs = std::filesystem;

namespace {

// Builds the application with only the route groups these tests reach; the dashboard routes are
// there for the missing-backup warning.
server::Application backup_application()
{
    return admin_test::application_with({web::register_auth_routes, web::register_dashboard_routes,
        web::register_admin_routes, web::register_backup_routes});
}

class BackupPages : public AdminServer {
protected:
    // Clearing at construction means no leftover outcome from an earlier test can show on this
    // test's pages.
    BackupPages() : AdminServer(backup_application) { forget_operations(); }
    ~BackupPages() override { forget_operations(); }

    /// The page's operations run on a thread of their own: a test waits for one before looking at its result,
    /// and none may outlive the test's database.
    static void forget_operations()
    {
        // wait blocks until the running operation ends, and take_finished then drops its outcome.
        backup_tasks::wait();
        backup_tasks::take_finished();
    }

    /// Posts the form, waits for the operation it started, then shows the page.
    static HttpResponse post_and_wait(HttpClient& client, const std::string& path, const web::NameValues& fields = {})
    {
        const HttpResponse answer = client.post_form(path, fields);
        // The form is expected to redirect to the list with 303 before the operation is awaited.
        EXPECT_EQ(answer.status, 303);
        EXPECT_EQ(answer.location(), "/admin/backups");
        backup_tasks::wait();
        return client.get("/admin/backups");
    }

    static std::vector<records::BackupRecord> backups()
    {
        db::Session session;
        return backup_service::list_backups(session);
    }

    static std::vector<records::AuditLog> journal(const std::string& action)
    {
        db::Session session;
        return audit::list_logs(session, {.action_prefix = action});
    }

    static std::string id_of(const records::BackupRecord& record) { return std::to_string(record.id); }
};

struct GuardedRoute {
    const char* method;
    const char* path;
};

// Covers the backup routes, with id 1 in the per-backup paths; no backup exists when they are
// sent, and every request is still expected to be turned away.
constexpr GuardedRoute GUARDED[] = {
    {"GET", "/admin/backups"},
    {"GET", "/admin/backups/progress"},
    {"POST", "/admin/backups/create"},
    {"POST", "/admin/backups/copy-folder"},
    {"GET", "/admin/backups/1/download"},
    {"POST", "/admin/backups/1/restore"},
    {"POST", "/admin/backups/1/delete"},
};

HttpResponse send(HttpClient& client, const GuardedRoute& route)
{
    if (std::string(route.method) == "GET")
        return client.get(route.path);
    // Every POST sends the same one-field form.
    return client.post_form(route.path, {{"notes", "x"}});
}

} // namespace

TEST_F(BackupPages, AnonymousVisitorsAreSentToSignInAndOtherRolesRefused)
{
    HttpClient anonymous = m_server->client();
    HttpClient technician = sign_in("technicien");
    for (const GuardedRoute& route : GUARDED) {
        SCOPED_TRACE(std::string(route.method) + " " + route.path);
        // Anonymous requests redirect to a path beginning with /login, while the technician gets
        // 403.
        EXPECT_TRUE(send(anonymous, route).location().starts_with("/login"));
        EXPECT_EQ(send(technician, route).status, 403);
    }
    // None of the refused posts created a backup.
    EXPECT_TRUE(backups().empty());
}

TEST_F(BackupPages, EmptyListWarnsThatNoBackupWasMade)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse page = admin.get("/admin/backups");
    ASSERT_EQ(page.status, 200);
    // With no backup at all, the page shows the 48-hour warning, the empty-list text and the path
    // of the backups folder.
    EXPECT_TRUE(shows(page.body, "⚠ Aucune sauvegarde réussie depuis plus de 48 heures."));
    EXPECT_TRUE(shows(page.body, "Aucune sauvegarde pour l'instant."));
    EXPECT_TRUE(shows(page.body, (m_server->data_dir() / "backups").string()));
}

TEST_F(BackupPages, ManualBackupIsMadeOffTheRequestAndJournaled)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse page =
        post_and_wait(admin, "/admin/backups/create", {{"notes", "  avant inventaire  "}, {"encrypt", "on"}});
    ASSERT_EQ(backups().size(), 1u);
    const records::BackupRecord record = backups().front();
    EXPECT_EQ(record.kind, "manual");
    EXPECT_TRUE(record.encrypted);
    EXPECT_EQ(record.notes, "avant inventaire");
    EXPECT_TRUE(shows(page.body, "Sauvegarde créée : " + record.filename));
    EXPECT_TRUE(shows(page.body, "Manuelle"));
    EXPECT_FALSE(shows(page.body, "⚠ Aucune sauvegarde réussie depuis plus de 48 heures."));

    const auto entries = journal("backup.created");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity_id, record.id);
    // The journal details are compared as exact text, so key order and spacing both matter.
    EXPECT_EQ(entries[0].details, "{\"filename\": \"" + record.filename + "\", \"encrypted\": true, \"size_bytes\": " +
            std::to_string(record.size_bytes) + ", \"kind\": \"manual\"}");
    // The outcome is shown once.
    EXPECT_FALSE(shows(admin.get("/admin/backups").body, "Sauvegarde créée"));
}

TEST_F(BackupPages, UntickedBoxMakesAnUnencryptedBackup)
{
    HttpClient admin = sign_in("admin");
    // Without the encrypt field the backup is unencrypted and ends in .db.gz, and empty notes are
    // stored as no value.
    post_and_wait(admin, "/admin/backups/create", {{"notes", ""}});
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_FALSE(backups().front().encrypted);
    EXPECT_TRUE(backups().front().filename.ends_with(".db.gz"));
    EXPECT_EQ(backups().front().notes, std::nullopt);
}

TEST_F(BackupPages, OverlongNotesAreRefusedAndNothingStarts)
{
    HttpClient admin = sign_in("admin");
    const HttpResponse answer =
        admin.post_form("/admin/backups/create", {{"notes", std::string(501, 'n')}, {"encrypt", "on"}});
    // At 501 characters the notes exceed the 500 limit. The refusal comes back percent-encoded in
    // err, and the empty list after the wait shows nothing started.
    EXPECT_EQ(answer.location(), "/admin/backups?err=" + web::percent_encode("Notes : 500 caractères maximum"));
    backup_tasks::wait();
    EXPECT_TRUE(backups().empty());
}

TEST_F(BackupPages, ASecondOperationWaitsForTheFirst)
{
    HttpClient admin = sign_in("admin");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Starts an operation that blocks until the promise is set, so the single slot stays busy. A
    // shared_future is used so the lambda can hold a copy of it.
    ASSERT_TRUE(backup_tasks::start(backup_tasks::Operation::Backup, [released](const backup_service::Progress&) {
        released.wait();
        return core::accept("fini");
    }));
    // With the HX-Request header, the progress fragment is answered.
    const HttpResponse progress = admin.get("/admin/backups/progress", {{"HX-Request", "true"}});
    EXPECT_EQ(progress.status, 200);
    EXPECT_TRUE(shows(progress.body, "Sauvegarde en cours"));
    const HttpResponse page = admin.get("/admin/backups");
    // While an operation runs, the page polls the progress URL.
    EXPECT_TRUE(has_markup(page.body, "hx-get=\"/admin/backups/progress\""));

    const HttpResponse refused = admin.post_form("/admin/backups/create", {{"encrypt", "on"}});
    EXPECT_EQ(refused.location(), "/admin/backups?err=" +
            web::percent_encode("Une sauvegarde ou une restauration est déjà en cours : attendez qu'elle se termine."));
    // Releasing lets the operation end; it wrote no record, since it only returned a message.
    release.set_value();
    backup_tasks::wait();
    EXPECT_TRUE(backups().empty());

    const HttpResponse done = admin.get("/admin/backups/progress", {{"HX-Request", "true"}});
    // Once the operation is done, an htmx request gets an HX-Redirect header and a plain request
    // gets a redirect, both to the list.
    EXPECT_EQ(done.header("HX-Redirect"), "/admin/backups");
    EXPECT_EQ(admin.get("/admin/backups/progress").location(), "/admin/backups");
}

TEST_F(BackupPages, DownloadSendsTheFileAsAnAttachment)
{
    HttpClient admin = sign_in("admin");
    post_and_wait(admin, "/admin/backups/create", {{"encrypt", "on"}});
    const records::BackupRecord record = backups().front();
    const HttpResponse answer = admin.get("/admin/backups/" + id_of(record) + "/download");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "application/octet-stream");
    EXPECT_EQ(answer.header("content-disposition"), "attachment; filename=\"" + record.filename + "\"");
    // The body is byte for byte the file in the backup folder.
    EXPECT_EQ(answer.body, support::read_file(backup_service::backup_dir() / record.filename));
    // An unknown id redirects to the list.
    EXPECT_EQ(admin.get("/admin/backups/999/download").location(), "/admin/backups");
}

TEST_F(BackupPages, RestoreIsJournaledThenShowsItsMessage)
{
    HttpClient admin = sign_in("admin");
    post_and_wait(admin, "/admin/backups/create", {{"encrypt", "on"}});
    const records::BackupRecord record = backups().front();
    // Restores the backup just made; post_and_wait waits for the restore to finish before fetching
    // the page.
    const HttpResponse page = post_and_wait(admin, "/admin/backups/" + id_of(record) + "/restore");
    EXPECT_TRUE(shows(page.body,
        "Restauration appliquée. Redémarrez l'application pour prendre en compte la base restaurée."));
    // The restored database lists its safety backup; the file restored, made after its own copy, is on disk only.
    EXPECT_TRUE(shows(page.body, "Avant restauration"));
    EXPECT_EQ(backups().size(), 1u);
    EXPECT_TRUE(shows(page.body, "fichier(s) de sauvegarde de ce dossier sans enregistrement (laissés en place)."));

    // The entry went into the database as it was before the restore, now moved aside.
    const fs::path aside = core::config().db_path.string() + ".before_restore";
    db::Pool previous(aside);
    db::Session session(previous);
    // The restore's journal entry, with its initiated detail, is looked up in that moved-aside
    // database.
    EXPECT_EQ(support::query_int(session, "SELECT count(*) FROM audit_logs WHERE action = 'backup.restored' AND "
                                          "entity_id = " + id_of(record) + " AND details = '{\"initiated\": true}'"),
        1);
}

TEST_F(BackupPages, RestoreOfAnUnknownBackupShowsItsRefusal)
{
    HttpClient admin = sign_in("admin");
    // Id 77 matches no backup, since none was made in this test.
    const HttpResponse page = post_and_wait(admin, "/admin/backups/77/restore");
    EXPECT_TRUE(shows(page.body, "Sauvegarde introuvable"));
}

TEST_F(BackupPages, DeleteRemovesTheBackupAndJournalsIt)
{
    HttpClient admin = sign_in("admin");
    post_and_wait(admin, "/admin/backups/create", {{"encrypt", "on"}});
    const records::BackupRecord record = backups().front();
    const HttpResponse answer = admin.post_form("/admin/backups/" + id_of(record) + "/delete", {});
    EXPECT_EQ(answer.location(), "/admin/backups");
    EXPECT_TRUE(backups().empty());
    EXPECT_FALSE(fs::exists(backup_service::backup_dir() / record.filename));
    const auto entries = journal("backup.deleted");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].details, "{\"filename\": \"" + record.filename + "\"}");
    // An unknown id redirects without adding a journal entry.
    EXPECT_EQ(admin.post_form("/admin/backups/999/delete", {}).location(), "/admin/backups");
    EXPECT_EQ(journal("backup.deleted").size(), 1u);
}

TEST_F(BackupPages, CopyFolderIsSavedAndAMissingOneIsShown)
{
    HttpClient admin = sign_in("admin");
    // The folder cle-usb is refused, and the reason is passed back in err.
    const HttpResponse refused = admin.post_form("/admin/backups/copy-folder", {{"copy_dir", "cle-usb"}});
    EXPECT_TRUE(refused.location().starts_with("/admin/backups?err="));
    const std::string missing = (m_server->data_dir() / "cle-absente").string();
    // A folder that does not exist is still saved, and the page then notes that it is missing.
    const HttpResponse saved = admin.post_form("/admin/backups/copy-folder", {{"copy_dir", missing}});
    EXPECT_EQ(saved.location(), "/admin/backups?ok=" + web::percent_encode("Dossier de copie enregistré"));
    const HttpResponse page = admin.get(saved.location());
    EXPECT_TRUE(shows(page.body, "Dossier de copie enregistré"));
    EXPECT_TRUE(has_markup(page.body, "value=\"" + missing + "\""));
    EXPECT_TRUE(shows(page.body, "Dossier introuvable : la copie ne sera faite que lorsqu'il sera présent."));
}

TEST_F(BackupPages, DashboardWarnsAdministratorsOnly)
{
    const std::string warning = "⚠ Aucune sauvegarde réussie depuis plus de 48 heures.";
    HttpClient admin = sign_in("admin");
    HttpClient technician = sign_in("technicien");
    // Only the administrator's dashboard shows the warning, and it goes away once a backup has
    // been made.
    EXPECT_TRUE(shows(admin.get("/dashboard").body, warning));
    EXPECT_FALSE(shows(technician.get("/dashboard").body, warning));
    post_and_wait(admin, "/admin/backups/create", {{"encrypt", "on"}});
    EXPECT_FALSE(shows(admin.get("/dashboard").body, warning));
}
