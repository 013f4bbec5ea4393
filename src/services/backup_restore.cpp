// Restoring a backup: the safety backup of the current database, the candidate file read and checked beside the
// live one, then the swap under the database's write gate.

#include <array>
#include <system_error>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/config.h"
#include "core/fernet.h"
#include "core/files.h"
#include "core/logging.h"
#include "db/session.h"
#include "records/tables.h"
#include "services/backup_files.h"
#include "services/backup_service.h"

namespace backup_service {

namespace fs = std::filesystem;
using backup_files::ScopedFile;
using records::BackupRecord;

namespace {

constexpr const char* LOGGER = "orva.backup";
constexpr std::array<const char*, 2> COMPANIONS = {"-wal", "-shm"};
/// How long the swap waits for the write transactions already running to end.
constexpr std::chrono::seconds DRAIN_TIME{30};
constexpr const char* RESTORED = "Restauration appliquée. Redémarrez l'application pour prendre en compte la base "
                                 "restaurée.";
constexpr const char* OTHER_KEY = "Impossible de déchiffrer la sauvegarde — clé secrète différente (restauration sur "
                                  "une autre machine ?)";

fs::path with_suffix(const fs::path& file, std::string_view suffix)
{
    return file.string() + std::string(suffix);
}

/// The safety backup of the current database; nothing, with the warning logged, when it cannot be made.
std::optional<BackupRecord> make_safety_backup(db::Session& session, const BackupRecord& restored,
    const Progress& progress, std::string& failure)
{
    // The safety backup's own steps show as one step of the restore.
    const Progress safety{.on_step = [&](Step, int percent) { progress.step(Step::SafetyBackup, percent); },
        .on_warning = progress.on_warning};
    try {
        return create_backup(session,
            BackupRequest{.kind = std::string(records::BACKUP_PRE_RESTORE), .encrypt = true,
                .notes = "Avant restauration de #" + std::to_string(restored.id) + " (" + restored.filename + ")",
                .keep = restored.id},
            safety);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->warn("Impossible de créer la sauvegarde pre_restore : {}", e.what());
        failure = e.what();
        return std::nullopt;
    }
}

/// Decrypts (when the record says so) and decompresses the backup into the candidate; the refusal otherwise.
std::optional<std::string> read_into(const BackupRecord& record, const fs::path& file, const fs::path& candidate)
{
    try {
        if (!record.encrypted) {
            backup_files::gunzip_file(file, candidate);
            return std::nullopt;
        }
        const std::optional<std::string> token = core::read_file(file);
        if (!token)
            throw std::runtime_error("lecture de " + record.filename + " impossible");
        const auto decrypted =
            core::fernet::decrypt(core::fernet::backup_key(core::config().secret_key), *token);
        if (!decrypted)
            return OTHER_KEY;
        backup_files::gunzip_to_file(decrypted->plaintext, candidate);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("Erreur lecture sauvegarde : ") + e.what();
    }
}

/// "PRAGMA integrity_check" on the candidate; the refusal when it cannot run or finds a fault.
std::optional<std::string> check_integrity(const fs::path& candidate)
{
    try {
        SQLite::Database database(candidate.string(), SQLite::OPEN_READWRITE);
        SQLite::Statement check(database, "PRAGMA integrity_check");
        const std::string first = check.executeStep() ? check.getColumn(0).getString() : "aucune réponse";
        if (first == "ok")
            return std::nullopt;
        return "Sauvegarde invalide : " + first;
    } catch (const std::exception& e) {
        return std::string("Sauvegarde invalide : ") + e.what();
    }
}

/// The restored database does not know the safety backup made just before: its row is added, unless a row of that
/// name exists. A failure is only logged.
void record_safety_backup(db::Session& candidate, const BackupRecord& safety)
{
    try {
        insert_backup_record(candidate, safety);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->warn("Trace pre_restore non ré-insérée : {}", e.what());
    }
}

/// Makes the candidate ready to serve at once: the tables and columns of this version (a backup of an older one
/// lacks some, and the application keeps running on the restored file), the safety backup's row, and the rollback
/// journal, so that the candidate is one single file when it moves.
std::optional<std::string> prepare_candidate(const fs::path& candidate, const BackupRecord& safety)
{
    try {
        db::Pool pool(candidate);
        db::Session session(pool);
        records::prepare_schema(session);
        record_safety_backup(session, safety);
        session.execute("PRAGMA journal_mode=DELETE");
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("Sauvegarde invalide : ") + e.what();
    }
}

/// Puts back what was moved aside, ignoring failures: the best that can be done once the swap went wrong.
void put_back(const fs::path& live, const fs::path& aside, const std::vector<const char*>& moved_companions)
{
    std::error_code ignored;
    fs::rename(aside, live, ignored);
    for (const char* companion : moved_companions)
        fs::rename(with_suffix(aside, companion), with_suffix(live, companion), ignored);
}

/// Moves the live file's companions beside the moved-aside file. One that can be neither moved nor deleted
/// would be read as the journal of the restored file: it throws, with what was moved listed for the way back.
void move_companions(const fs::path& live, const fs::path& aside, std::vector<const char*>& moved)
{
    for (const char* companion : COMPANIONS) {
        const fs::path file = with_suffix(live, companion);
        std::error_code error;
        if (!fs::exists(file, error))
            continue;
        fs::rename(file, with_suffix(aside, companion), error);
        if (!error) {
            moved.push_back(companion);
            continue;
        }
        if (!fs::remove(file, error) && fs::exists(file))
            throw std::system_error(error, file.string());
    }
}

/// Moves the live database aside and the candidate in its place; the refusal when that fails (what was moved is
/// then put back). Runs while the write gate is closed.
std::optional<std::string> move_files(const fs::path& live, const fs::path& candidate)
{
    const fs::path aside = with_suffix(live, ".before_restore");
    std::error_code error;
    fs::remove(aside, error);
    for (const char* companion : COMPANIONS)
        fs::remove(with_suffix(aside, companion), error);  // they belonged to the earlier moved-aside file
    fs::rename(live, aside, error);
    if (error && fs::exists(live))
        return "Échec du swap : " + error.message();  // held by another program: nothing has moved
    std::vector<const char*> moved;
    try {
        move_companions(live, aside, moved);
        backup_files::rename_durably(candidate, live);
    } catch (const std::exception& e) {
        put_back(live, aside, moved);
        return std::string("Échec du swap : ") + e.what();
    }
    return std::nullopt;
}

/// Swaps the files with the write gate closed: writes wait meanwhile, then run on the restored file.
std::optional<std::string> swap_in(db::Pool& pool, const fs::path& candidate)
{
    std::optional<std::string> refusal;
    if (!pool.replace_file([&] { refusal = move_files(pool.file(), candidate); }, DRAIN_TIME))
        return "Échec du swap : des écritures en cours n'ont pas abouti en " + std::to_string(DRAIN_TIME.count()) +
            " secondes";
    return refusal;
}

} // namespace

core::Outcome<> restore_backup(db::Session& session, std::int64_t backup_id, const Progress& progress)
{
    const std::optional<BackupRecord> record = get_backup(session, backup_id);
    if (!record)
        return core::refuse("Sauvegarde introuvable");
    const std::optional<fs::path> file = get_backup_path(*record);
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return core::refuse("Fichier " + record->filename + " introuvable sur disque");

    // Without a safety backup, a bad restore would destroy the only copy of today's data: it stops here.
    progress.step(Step::SafetyBackup, 0);
    std::string failure;
    const std::optional<BackupRecord> safety = make_safety_backup(session, *record, progress, failure);
    if (!safety)
        return core::refuse("Restauration annulée : la sauvegarde de sécurité de la base actuelle a échoué (" +
            failure + ")");

    const fs::path live = session.pool().file();
    const ScopedFile candidate(with_suffix(live, ".restore"));
    const ScopedFile candidate_wal(with_suffix(candidate.path(), "-wal"));
    const ScopedFile candidate_shm(with_suffix(candidate.path(), "-shm"));
    progress.step(Step::Read);
    if (std::optional<std::string> refusal = read_into(*record, *file, candidate.path()))
        return core::refuse(std::move(*refusal));
    progress.step(Step::Check);
    std::optional<std::string> refusal = check_integrity(candidate.path());
    if (!refusal)
        refusal = prepare_candidate(candidate.path(), *safety);
    if (refusal)
        return core::refuse(std::move(*refusal));
    progress.step(Step::Swap);
    if (std::optional<std::string> swap_refusal = swap_in(session.pool(), candidate.path()))
        return core::refuse(std::move(*swap_refusal));
    core::logger(LOGGER)->info("Sauvegarde {} restaurée ; base précédente : {}", record->filename,
        with_suffix(live, ".before_restore").string());
    return core::accept(RESTORED);
}

} // namespace backup_service
