/*
 * Makes, records and prunes backups of the live database. create_backup writes the file (via
 * write_backup_file), stores its row in backup_records through insert_backup_record, copies it to
 * the optional copy folder, then runs the retention pass, cleanup_old_backups. Files live in
 * backup_dir() and rows in backup_records, and the other functions keep the two in step: lookup,
 * deletion and reconcile_with_disk. Every scratch file is named with SCRATCH_PREFIX and guarded by
 * a ScopedFile, so a failure at any step leaves no partial file. prepare_backup_dir clears any
 * such files left by an interrupted process.
 */
#include "services/backup_service.h"

#include <set>
#include <system_error>

#include <SQLiteCpp/Statement.h>

#include "core/calendar.h"
#include "core/config.h"
#include "core/fernet.h"
#include "core/files.h"
#include "core/logging.h"
#include "db/session.h"
#include "db/values.h"
#include "services/backup_files.h"
#include "services/backup_retention.h"
#include "services/backup_settings.h"

namespace backup_service {

namespace fs = std::filesystem;
using backup_files::ScopedFile;
using records::BackupRecord;

namespace {

constexpr const char* LOGGER = "orva.backup";
constexpr std::string_view FILE_PREFIX = "orva_";
/// Every scratch file of a backup starts with this, so that those of an interrupted process can be found.
constexpr std::string_view SCRATCH_PREFIX = ".tmp_";
// The order here fixes the column indices that read_backup reads, 0 to 7. Change both together.
constexpr const char* BACKUP_COLUMNS = "id, filename, kind, size_bytes, sha256, encrypted, notes, created_at";

BackupRecord read_backup(const SQLite::Statement& row)
{
    return BackupRecord{
        .id = row.getColumn(0).getInt64(),
        .filename = db::read_text(row.getColumn(1)),
        .kind = db::read_text(row.getColumn(2)),
        .size_bytes = row.getColumn(3).getInt64(),
        .sha256 = db::read_optional_text(row.getColumn(4)),
        .encrypted = db::read_bool(row.getColumn(5)),
        .notes = db::read_optional_text(row.getColumn(6)),
        .created_at = db::read_datetime(row.getColumn(7)),
    };
}

// Steps the query to its end, so the statement cannot be reused without a reset.
std::vector<BackupRecord> read_all(SQLite::Statement& query)
{
    std::vector<BackupRecord> records;
    while (query.executeStep())
        records.push_back(read_backup(query));
    return records;
}

// One prepared statement serves every id. reset() after each exec lets it be bound and run again.
// Every caller wraps this in its own transaction.
void delete_records(db::Session& session, const std::vector<std::int64_t>& ids)
{
    SQLite::Statement remove = session.prepare("DELETE FROM backup_records WHERE id = :id");
    for (const std::int64_t id : ids) {
        db::bind(remove, ":id", static_cast<long long>(id));
        remove.exec();
        remove.reset();
    }
}

// A failure is only logged. Callers go on with the next file or the database step.
void remove_file(const fs::path& file)
{
    std::error_code error;  // a file already gone is what was wanted
    fs::remove(file, error);
    if (error)
        core::logger(LOGGER)->warn("Suppression de {} impossible : {}", file.string(), error.message());
}

// For example, "orva_x.db.gz" passes, while "", "..", "a/b" and "..\\x" fail. Any separator would
// let a stored name point outside backup_dir().
bool is_plain_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// ---- Making the file.

/// The backup's file under its final name: online copy, gzip, then a Fernet token when encrypted; every scratch
/// file goes on every way out.
void write_backup_file(db::Session& session, bool encrypt, const fs::path& final_path, const Progress& progress)
{
    // For a final name F, the scratch files are ".tmp_F.db", ".tmp_F.gz" and ".tmp_F.enc". They
    // sit beside F, so each rename stays in one folder.
    const std::string scratch = std::string(SCRATCH_PREFIX) + final_path.filename().string();
    const ScopedFile working(final_path.parent_path() / (scratch + ".db"));
    const ScopedFile compressed(final_path.parent_path() / (scratch + ".gz"));
    progress.step(Step::Copy);
    {
        // A connection of its own: the caller's may be inside a transaction whose writes must not be copied.
        db::Session source(session.pool());
        backup_files::online_copy(source.connection(), working.path());
    }
    progress.step(Step::Compress, 0);
    backup_files::gzip_file(working.path(), compressed.path(),
        [&](int percent) { progress.step(Step::Compress, percent); });
    // Unencrypted, the compressed scratch becomes the backup itself. It is synced before the
    // rename so that the final name never points at content still in the cache.
    if (!encrypt) {
        backup_files::sync_file(compressed.path());
        backup_files::rename_durably(compressed.path(), final_path);
        return;
    }
    progress.step(Step::Encrypt);
    // Encryption works on the whole gzip in memory. Resetting the plaintext before the write keeps
    // only the token alive.
    std::optional<std::string> gzip = core::read_file(compressed.path());
    if (!gzip)
        throw std::runtime_error("Lecture de " + compressed.path().string() + " impossible");
    const std::string token = core::fernet::encrypt(core::fernet::backup_key(core::config().secret_key), *gzip);
    gzip.reset();
    const ScopedFile encrypted(final_path.parent_path() / (scratch + ".enc"));
    backup_files::write_durably(encrypted.path(), token);
    backup_files::rename_durably(encrypted.path(), final_path);
}

/// Sends a copy of the new backup to the copy folder, if one is set. Never fatal: the backup itself is made.
void copy_to_copy_folder(const BackupRecord& record, const Progress& progress)
{
    // No configured folder means there is nothing to do and nothing to warn about.
    const std::optional<backup_settings::CopyFolder> folder = backup_settings::copy_folder();
    if (!folder)
        return;
    std::error_code error;
    std::string problem;
    // A missing folder is not created: a USB key that is not plugged in would otherwise fill the system disk.
    if (!fs::is_directory(folder->path, error)) {
        problem = "Dossier de copie introuvable : " + folder->path.string();
    } else {
        try {
            backup_files::copy_durably(backup_dir() / record.filename, folder->path / record.filename);
            return;
        } catch (const std::exception& e) {
            problem = "Copie vers " + folder->path.string() + " impossible : " + e.what();
        }
    }
    core::logger(LOGGER)->warn("{}", problem);
    progress.warn(problem);
}

// Receives only the names whose local file was just removed. An unset or absent folder is skipped
// silently.
void remove_copies(const std::vector<std::string>& filenames)
{
    const std::optional<backup_settings::CopyFolder> folder = backup_settings::copy_folder();
    std::error_code error;
    if (!folder || !fs::is_directory(folder->path, error))
        return;
    for (const std::string& filename : filenames)
        remove_file(folder->path / filename);
}

} // namespace

// Both callbacks are optional, so a default Progress reports nothing.
void Progress::step(Step step, int percent) const
{
    if (on_step)
        on_step(step, percent);
}

void Progress::warn(const std::string& message) const
{
    if (on_warning)
        on_warning(message);
}

fs::path backup_dir()
{
    return core::config().data_dir / "backups";
}

// Removes every entry in the folder whose name starts with SCRATCH_PREFIX, whoever left it there.
void prepare_backup_dir()
{
    core::make_private_dir(backup_dir());
    for (const fs::directory_entry& entry : fs::directory_iterator(backup_dir()))
        if (entry.path().filename().string().starts_with(SCRATCH_PREFIX))
            remove_file(entry.path());
}

// Keeps the digits of the time and turns the space and the dot into underscores. "YYYY-MM-DD
// HH:MM:SS.ffffff" with kind "pre restore!" and encryption gives
// "orva_YYYYMMDD_HHMMSS_ffffff_prerestore.db.gz.enc". The microseconds make two backups within one
// second differ.
std::string backup_filename(std::string_view kind, core::DateTime created_at, bool encrypted)
{
    std::string stamp;
    for (const char c : core::format_datetime(created_at)) {  // "YYYY-MM-DD HH:MM:SS.ffffff"
        if (c >= '0' && c <= '9')
            stamp += c;
        else if (c == ' ' || c == '.')
            stamp += '_';
    }
    std::string kept;
    for (const char c : kind)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            kept += c;
    // A kind with no allowed character is named as scheduled in the file name only. The record
    // keeps request.kind.
    if (kept.empty())
        kept = records::BACKUP_SCHEDULED;
    return std::string(FILE_PREFIX) + stamp + "_" + kept + ".db.gz" + (encrypted ? ".enc" : "");
}

// final_file removes the backup if anything throws before keep(), which comes only after the row
// is committed. After that point, copy and cleanup failures never undo the backup.
BackupRecord create_backup(db::Session& session, const BackupRequest& request, const Progress& progress)
{
    core::make_private_dir(backup_dir());
    const core::DateTime created_at = core::now_utc();
    const std::string filename = backup_filename(request.kind, created_at, request.encrypt);
    ScopedFile final_file(backup_dir() / filename);  // until its record is committed
    write_backup_file(session, request.encrypt, final_file.path(), progress);
    progress.step(Step::Checksum);
    // Size and checksum are taken from the final file, after its rename, so they describe exactly
    // what sits on disk.
    const std::optional<BackupRecord> record = insert_backup_record(session,
        BackupRecord{.filename = filename,
            .kind = request.kind,
            .size_bytes = static_cast<std::int64_t>(fs::file_size(final_file.path())),
            .sha256 = backup_files::sha256_file(final_file.path()),
            .encrypted = request.encrypt,
            .notes = request.notes.empty() ? std::nullopt : std::optional<std::string>(request.notes),
            .created_at = created_at});
    if (!record)
        throw std::runtime_error("Une sauvegarde nommée " + filename + " existe déjà");
    final_file.keep();
    core::logger(LOGGER)->info("Backup créé : {} ({:.2f} MB, {})", record->filename, record->size_mb(),
        record->encrypted ? "chiffré" : "non chiffré");
    copy_to_copy_folder(*record, progress);
    try {
        // request.keep shields one id from this pass. Restore uses it so the backup being restored
        // is not pruned.
        cleanup_old_backups(session, request.keep);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->warn("Cleanup post-backup a échoué : {}", e.what());
    }
    return *record;
}

// The INSERT … SELECT … WHERE NOT EXISTS makes a second row with the same filename a no-op. In
// that case exec reports 0 rows and the transaction is left uncommitted.
std::optional<BackupRecord> insert_backup_record(db::Session& session, BackupRecord record)
{
    db::Transaction tx(session);
    SQLite::Statement insert = session.prepare(
        "INSERT INTO backup_records (filename, kind, size_bytes, sha256, encrypted, notes, created_at) "
        "SELECT :filename, :kind, :size_bytes, :sha256, :encrypted, :notes, :created_at "
        "WHERE NOT EXISTS (SELECT 1 FROM backup_records WHERE filename = :filename)");
    db::bind(insert, ":filename", record.filename);
    db::bind(insert, ":kind", record.kind);
    db::bind(insert, ":size_bytes", static_cast<long long>(record.size_bytes));
    db::bind(insert, ":sha256", record.sha256);
    db::bind(insert, ":encrypted", record.encrypted);
    db::bind(insert, ":notes", record.notes);
    db::bind(insert, ":created_at", record.created_at);
    if (insert.exec() == 0)
        return std::nullopt;
    // The id is read on the same session before commit, so it is this insert's row.
    record.id = session.last_insert_id();
    tx.commit();
    return record;
}

// Rows with equal created_at are ordered by id, so the listing is stable.
std::vector<BackupRecord> list_backups(db::Session& session, int limit)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + BACKUP_COLUMNS +
        " FROM backup_records ORDER BY created_at DESC, id DESC LIMIT :limit");
    db::bind(query, ":limit", limit);
    return read_all(query);
}

std::optional<BackupRecord> get_backup(db::Session& session, std::int64_t backup_id)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + BACKUP_COLUMNS + " FROM backup_records WHERE id = :id");
    db::bind(query, ":id", static_cast<long long>(backup_id));
    if (!query.executeStep())
        return std::nullopt;
    return read_backup(query);
}

std::optional<fs::path> get_backup_path(const BackupRecord& record)
{
    // Names come from this program; one that is not a plain file name (a database from elsewhere) is not followed.
    if (!is_plain_name(record.filename))
        return std::nullopt;
    return backup_dir() / record.filename;
}

std::int64_t total_size_bytes(db::Session& session)
{
    // coalesce turns the NULL sum of an empty table into 0.
    SQLite::Statement query = session.prepare("SELECT coalesce(sum(size_bytes), 0) FROM backup_records");
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::optional<core::DateTime> last_backup_at(db::Session& session)
{
    // max() over no rows yields NULL, which is read as no time.
    SQLite::Statement query = session.prepare("SELECT max(created_at) FROM backup_records");
    query.executeStep();
    return db::read_optional_datetime(query.getColumn(0));
}

bool backup_overdue(db::Session& session, core::DateTime now)
{
    const std::optional<core::DateTime> last = last_backup_at(session);
    // A database with no backup at all counts as overdue.
    return !last || now - *last > BACKUP_WARNING_AGE;
}

// The file goes first, then the row. A name that is not plain leaves its file untouched, but the
// row is still deleted. A missing file is only logged.
bool delete_backup(db::Session& session, std::int64_t backup_id)
{
    const std::optional<BackupRecord> record = get_backup(session, backup_id);
    if (!record)
        return false;
    if (const std::optional<fs::path> file = get_backup_path(*record))
        remove_file(*file);
    db::Transaction tx(session);
    delete_records(session, {record->id});
    tx.commit();
    return true;
}

// Only scheduled backups are judged. The ORDER BY gives the newest-first order that
// expired_backups expects. Files and copies are removed after the commit, outside the transaction.
// The count includes rows whose file name was not plain.
int cleanup_old_backups(db::Session& session, std::optional<std::int64_t> keep)
{
    std::vector<BackupRecord> expired;
    {
        // Inside the write transaction: two passes at once cannot both pick the same rows.
        db::Transaction tx(session);
        SQLite::Statement query = session.prepare(std::string("SELECT ") + BACKUP_COLUMNS +
            " FROM backup_records WHERE kind = :kind ORDER BY created_at DESC, id DESC");
        db::bind(query, ":kind", records::BACKUP_SCHEDULED);
        const std::vector<BackupRecord> scheduled = read_all(query);
        std::vector<std::int64_t> ids;
        for (const BackupRecord& record : expired_backups(scheduled, core::local_today()))
            if (record.id != keep) {
                ids.push_back(record.id);
                expired.push_back(record);
            }
        delete_records(session, ids);
        tx.commit();
    }
    std::vector<std::string> filenames;
    for (const BackupRecord& record : expired)
        if (const std::optional<fs::path> file = get_backup_path(record)) {
            remove_file(*file);
            filenames.push_back(record.filename);
        }
    remove_copies(filenames);
    if (!expired.empty())
        core::logger(LOGGER)->info("Cleanup rétention : {} sauvegardes supprimées", expired.size());
    return static_cast<int>(expired.size());
}

// Drops the rows whose file is gone or whose name is not plain. It only counts regular files with
// FILE_PREFIX that no row names; it does not delete them. An unreadable folder leaves the count at
// zero.
Reconciliation reconcile_with_disk(db::Session& session)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + BACKUP_COLUMNS + " FROM backup_records");
    std::vector<std::int64_t> gone;
    std::set<std::string> named;
    for (const BackupRecord& record : read_all(query)) {
        const std::optional<fs::path> file = get_backup_path(record);
        std::error_code error;
        if (!file || !fs::exists(*file, error))
            gone.push_back(record.id);
        else
            named.insert(record.filename);
    }
    if (!gone.empty()) {
        db::Transaction tx(session);
        delete_records(session, gone);
        tx.commit();
    }
    Reconciliation result{.removed_records = static_cast<int>(gone.size())};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(backup_dir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(FILE_PREFIX) && entry.is_regular_file(error) && !named.contains(name))
            ++result.unrecorded_files;
    }
    return result;
}

// Uses a session of its own and catches every std::exception, so a failed night is logged and
// nothing is thrown to the scheduler. Its backups are of the scheduled kind, so the retention pass
// applies to them.
void run_nightly_backup()
{
    const auto log = core::logger("orva.scheduler");
    try {
        db::Session session;
        const BackupRecord record = create_backup(session,
            BackupRequest{.kind = std::string(records::BACKUP_SCHEDULED), .encrypt = true,
                .notes = "Sauvegarde automatique nocturne"});
        log->info("Sauvegarde nocturne OK : {} ({:.2f} MB)", record.filename, record.size_mb());
    } catch (const std::exception& e) {
        log->error("Échec sauvegarde nocturne : {}", e.what());
    }
}

} // namespace backup_service
