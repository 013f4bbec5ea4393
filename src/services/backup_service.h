#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/outcome.h"
#include "db/forward.h"
#include "records/backup.h"

// Backups of the database: an online copy of the live file, compressed with gzip (level 6), optionally encrypted
// as a Fernet token under a key derived from the secret key, recorded in "backup_records", thinned out along a
// retention grid, and restored on demand. Files live in the folder "backups" of the data directory.
namespace backup_service {

inline constexpr int RETAIN_DAILY = 30;
inline constexpr int RETAIN_WEEKLY = 12;
inline constexpr int RETAIN_MONTHLY = 12;
inline constexpr int DEFAULT_LIST_LIMIT = 200;
/// Without a backup younger than this, administrators are warned.
inline constexpr std::chrono::hours BACKUP_WARNING_AGE{48};

/// The steps of a backup or a restore, as progress reports them.
enum class Step { Copy, Compress, Encrypt, Checksum, SafetyBackup, Read, Check, Swap };

/// What a long operation tells while it runs. Both are optional.
struct Progress {
    /// The step begun, and how far it is (0 to 100) where the step knows, -1 otherwise.
    std::function<void(Step, int)> on_step;
    /// A problem that does not stop the operation (the copy folder missing, for example), in French.
    std::function<void(const std::string&)> on_warning;

    void step(Step step, int percent = -1) const;
    void warn(const std::string& message) const;
};

struct BackupRequest {
    std::string kind = std::string(records::BACKUP_SCHEDULED);
    bool encrypt = true;
    std::string notes;  // stored as NULL when empty
    /// A backup that the retention pass run after this one must keep (the one a restore is about to read).
    std::optional<std::int64_t> keep;
};

/// The folder "backups" of the data directory.
std::filesystem::path backup_dir();
/// Creates the backup folder (owner-only) and removes the scratch files that a process stopped in the middle of a
/// backup left in it. Run once at start-up, before any backup can begin.
void prepare_backup_dir();

/// "orva_" + UTC time "%Y%m%d_%H%M%S_%f" + "_" + the kind's ASCII letters, digits, "-" and "_" ("scheduled" when
/// none is left) + ".db.gz", then ".enc" when encrypted.
std::string backup_filename(std::string_view kind, core::DateTime created_at, bool encrypted);

/// Makes a backup of the live database and records it, copies it to the copy folder when one is set, then applies
/// the retention (a failure of either is only logged and reported as a warning). Throws on failure, leaving no
/// file and no record behind.
records::BackupRecord create_backup(db::Session& session, const BackupRequest& request = {},
    const Progress& progress = {});

/// Stores the record (its id aside) unless one already names the same file: the stored record with its id, or
/// nothing. A restore writes the safety backup's record into the restored database with it.
std::optional<records::BackupRecord> insert_backup_record(db::Session& session, records::BackupRecord record);

/// The records, newest first.
std::vector<records::BackupRecord> list_backups(db::Session& session, int limit = DEFAULT_LIST_LIMIT);
std::optional<records::BackupRecord> get_backup(db::Session& session, std::int64_t backup_id);
/// The record's file in the backup folder; nothing for a file name that would lead out of it.
std::optional<std::filesystem::path> get_backup_path(const records::BackupRecord& record);
/// The sum of the recorded sizes.
std::int64_t total_size_bytes(db::Session& session);
/// When the newest backup was made; nothing when there is none.
std::optional<core::DateTime> last_backup_at(db::Session& session);
/// True when no backup was made within BACKUP_WARNING_AGE before `now`.
bool backup_overdue(db::Session& session, core::DateTime now);

/// Deletes the file (if present) and the record; false when there is no such record.
bool delete_backup(db::Session& session, std::int64_t backup_id);

/// Removes the scheduled backups that the retention grid no longer holds (see backup_retention.h), but `keep`;
/// their records first, then their files and their copies. Returns how many went.
int cleanup_old_backups(db::Session& session, std::optional<std::int64_t> keep = std::nullopt);

struct Reconciliation {
    int removed_records = 0;   // records whose file had gone
    int unrecorded_files = 0;  // "orva_" files of the folder that no record names (left in place)
};
/// Drops the records whose file is gone and counts the backup files that no record names.
Reconciliation reconcile_with_disk(db::Session& session);

/// Puts the backup in place of the live database. Refuses "Sauvegarde introuvable", "Fichier {name} introuvable
/// sur disque", a failed safety backup of the current database (then nothing is touched), a token that does not
/// open with this installation's key ("Impossible de déchiffrer la sauvegarde — clé secrète différente
/// (restauration sur une autre machine ?)"), "Erreur lecture sauvegarde : {error}", "Sauvegarde invalide :
/// {detail}" and "Échec du swap : {error}" (the previous file is then put back). Writes wait while the files
/// move, then run on the restored database.
core::Outcome<> restore_backup(db::Session& session, std::int64_t backup_id, const Progress& progress = {});

/// The nightly job's body: an encrypted scheduled backup in a session of its own; logs its outcome on the
/// scheduler's channel and never throws.
void run_nightly_backup();

} // namespace backup_service
