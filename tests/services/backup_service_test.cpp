/*
 * Tests the backup service end to end against a test database. Backups are gzip files, either
 * encrypted with a Fernet key built from the secret key or left plain. They are recorded in
 * backup_records, copied to an optional copy folder, pruned by a day, week and month grid for
 * scheduled ones, and matched against the files on disk. A restore first makes a pre_restore
 * safety backup and leaves the old live file as ".before_restore"; when decryption, validation or
 * that safety backup fails, it must leave everything as it was. The fixture's helpers each open
 * their own db::Session, so every step sees only committed data, and NoteWriters adds concurrent
 * writers to show that backups and restores lose no acknowledged write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/config.h"
#include "core/fernet.h"
#include "db/session.h"
#include "db/values.h"
#include "records/backup.h"
#include "services/backup_files.h"
#include "services/backup_retention.h"
#include "services/backup_service.h"
#include "services/backup_settings.h"
#include "support/database.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using records::BackupRecord;
using support::at;

namespace {

// The success text restore_backup returns, compared word for word.
constexpr const char* RESTORED =
    "Restauration appliquée. Redémarrez l'application pour prendre en compte la base restaurée.";

// Each test owns a support::TestDatabase member, so the database, config and backup folder are set
// up before the body and torn down after it.
class BackupServiceTest : public ::testing::Test {
protected:
    support::TestDatabase database;

    // The live database path from the installed config; a restore replaces this file.
    static fs::path live() { return core::config().db_path; }

    // Makes one backup in its own session; the kind ends up in the file name and the record.
    static BackupRecord backup(const std::string& kind = "manual", bool encrypt = true)
    {
        db::Session session;
        return backup_service::create_backup(session, {.kind = kind, .encrypt = encrypt});
    }

    // Returns the Outcome so tests can check both ok and the message.
    static core::Outcome<> restore(std::int64_t backup_id)
    {
        db::Session session;
        return backup_service::restore_backup(session, backup_id);
    }

    // Commits each statement at once, so later sessions and backups see it.
    static void execute(const std::string& sql)
    {
        db::Session session;
        db::Transaction tx(session);
        session.execute(sql);
        tx.commit();
    }

    // Reads one integer from the first row, through a fresh session.
    static std::int64_t count(const std::string& sql)
    {
        db::Session session;
        return support::query_int(session, sql);
    }

    static std::vector<BackupRecord> backups()
    {
        db::Session session;
        return backup_service::list_backups(session);
    }

    /// The names in the backup folder, sorted.
    static std::vector<std::string> folder_files()
    {
        std::vector<std::string> names;
        // Lists every entry, scratch files included, so a leftover temporary file breaks the
        // equality checks.
        for (const fs::directory_entry& entry : fs::directory_iterator(backup_service::backup_dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    /// The database a backup file holds, decompressed (and decrypted with this installation's key) beside it.
    static fs::path open_backup(const BackupRecord& record, const fs::path& into)
    {
        const fs::path file = backup_service::backup_dir() / record.filename;
        if (!record.encrypted) {
            backup_files::gunzip_file(file, into);
            return into;
        }
        const auto token = support::read_file(file);
        // Decrypts with the key built from the secret key installed now, so this helper opens only
        // backups made under that key.
        const auto gzip = core::fernet::decrypt(core::fernet::backup_key(core::config().secret_key), token);
        EXPECT_TRUE(gzip);
        // On a failed decrypt the expectation marks the test failed, and an empty input is passed
        // on instead of reading a missing value.
        backup_files::gunzip_to_file(gzip ? gzip->plaintext : "", into);
        return into;
    }

    static void set_secret_key(const std::string& key)
    {
        // Copies the whole current config so that only the key changes and every other setting
        // stays.
        core::Config config = core::config();
        config.secret_key = key;
        core::install_config(config);
    }
};

// Opens the file directly with SQLiteCpp, outside db::Session, and returns the first column of the
// first row; it reads copies and the moved-aside file.
std::int64_t count_in(const fs::path& file, const std::string& sql)
{
    SQLite::Database database(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement query(database, sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// ---- Creating.

TEST_F(BackupServiceTest, EncryptedBackupHoldsTheDatabaseAndIsRecorded)
{
    // The row is committed before the backup, so the copy must contain it.
    execute("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Plateau', 1, '2026-01-01 00:00:00')");
    const BackupRecord record = backup(std::string(records::BACKUP_SCHEDULED));

    EXPECT_TRUE(record.filename.starts_with("orva_")) << record.filename;
    EXPECT_TRUE(record.filename.ends_with("_scheduled.db.gz.enc")) << record.filename;
    EXPECT_TRUE(record.encrypted);
    const fs::path file = backup_service::backup_dir() / record.filename;
    // The recorded size and SHA-256 both match the finished file on disk.
    EXPECT_EQ(record.size_bytes, static_cast<std::int64_t>(fs::file_size(file)));
    EXPECT_EQ(record.sha256, backup_files::sha256_file(file));
    // Only the finished file is left; any scratch file would show up here.
    EXPECT_EQ(folder_files(), std::vector<std::string>{record.filename}) << "a scratch file stayed behind";

    support::TempDir scratch;
    const fs::path copy = open_backup(record, scratch / "copy.db");
    // Decrypting and decompressing the file gives a database that holds the row.
    EXPECT_EQ(count_in(copy, "SELECT count(*) FROM boutiques WHERE nom = 'Plateau'"), 1);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups().front().filename, record.filename);
}

TEST_F(BackupServiceTest, UntickedEncryptionWritesPlainGzip)
{
    const BackupRecord record = backup("manual", false);
    EXPECT_TRUE(record.filename.ends_with("_manual.db.gz")) << record.filename;
    EXPECT_FALSE(record.encrypted);
    const std::string bytes = support::read_file(backup_service::backup_dir() / record.filename);
    ASSERT_GE(bytes.size(), 2u);
    // The gzip magic bytes 1f 8b show the file is plain gzip with no encryption layer.
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
    EXPECT_FALSE(backups().front().encrypted);
}

TEST(BackupFileName, KeepsTheTimeAndTheKindsPlainCharacters)
{
    struct Case {
        const char* kind;
        bool encrypted;
        const char* name;
    };
    // A name is the time to the microsecond, the cleaned kind, then ".db.gz", plus ".enc" when
    // encrypted. The kind keeps only ASCII letters, digits, "-" and "_", so "avant réunion"
    // becomes "avantrunion", and a kind left empty, as with "é è !", falls back to "scheduled".
    const Case cases[] = {
        {"manual", false, "orva_20260314_030000_123456_manual.db.gz"},
        {"scheduled", true, "orva_20260314_030000_123456_scheduled.db.gz.enc"},
        {"avant réunion", false, "orva_20260314_030000_123456_avantrunion.db.gz"},
        {"pré-migration_2", true, "orva_20260314_030000_123456_pr-migration_2.db.gz.enc"},
        {"é è !", false, "orva_20260314_030000_123456_scheduled.db.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(backup_service::backup_filename(c.kind, at("2026-03-14 03:00:00.123456"), c.encrypted), c.name);
    }
}

TEST_F(BackupServiceTest, FailedBackupLeavesNoFileAndNoRecord)
{
    // The trigger aborts every insert into backup_records, so recording fails; both modes must
    // throw and leave neither a file nor a record.
    execute("CREATE TRIGGER refuse_backups BEFORE INSERT ON backup_records "
            "BEGIN SELECT RAISE(ABORT, 'refus de test'); END");
    EXPECT_THROW(backup("manual", true), std::exception);
    EXPECT_THROW(backup("manual", false), std::exception);
    EXPECT_TRUE(folder_files().empty()) << folder_files().front();
    EXPECT_TRUE(backups().empty());
}

TEST_F(BackupServiceTest, StartUpRemovesTheScratchFilesOfAnInterruptedBackup)
{
    fs::create_directories(backup_service::backup_dir());
    // A name starting with ".tmp_" is a scratch file and is removed; the finished backup beside it
    // must stay.
    support::write_file(backup_service::backup_dir() / ".tmp_orva_20260101_030000_000000_scheduled.db.gz.enc.db", "x");
    support::write_file(backup_service::backup_dir() / "orva_20260101_030000_000000_scheduled.db.gz", "y");
    backup_service::prepare_backup_dir();
    EXPECT_EQ(folder_files(), std::vector<std::string>{"orva_20260101_030000_000000_scheduled.db.gz"});
}

TEST_F(BackupServiceTest, NightlyJobMakesAnEncryptedScheduledBackup)
{
    // The nightly job makes a scheduled, encrypted backup with a fixed note.
    backup_service::run_nightly_backup();
    ASSERT_EQ(backups().size(), 1u);
    const BackupRecord record = backups().front();
    EXPECT_EQ(record.kind, "scheduled");
    EXPECT_TRUE(record.encrypted);
    EXPECT_EQ(record.notes, "Sauvegarde automatique nocturne");
}

// ---- The copy folder.

TEST_F(BackupServiceTest, NewBackupIsCopiedToTheCopyFolder)
{
    support::TempDir usb;
    // An existing absolute folder is accepted.
    ASSERT_TRUE(backup_settings::save_copy_folder(usb.path().string()).ok);
    const BackupRecord record = backup();
    // The copy holds the same bytes as the file in the backup folder.
    EXPECT_EQ(support::read_file(usb / record.filename),
        support::read_file(backup_service::backup_dir() / record.filename));
}

TEST_F(BackupServiceTest, MissingCopyFolderIsReportedAndTheBackupIsMadeAllTheSame)
{
    const fs::path unplugged = core::config().data_dir / "cle-usb-absente";
    ASSERT_TRUE(backup_settings::save_copy_folder(unplugged.string()).ok);
    std::vector<std::string> warnings;
    db::Session session;
    // The third argument's on_warning collects warnings; a missing copy folder gives one warning,
    // the backup is still made, and the folder is not created.
    const BackupRecord record = backup_service::create_backup(session, {.kind = "manual"},
        {.on_warning = [&](const std::string& warning) { warnings.push_back(warning); }});
    EXPECT_EQ(warnings, std::vector<std::string>{"Dossier de copie introuvable : " + unplugged.string()});
    EXPECT_TRUE(fs::exists(backup_service::backup_dir() / record.filename));
    EXPECT_FALSE(fs::exists(unplugged)) << "the missing folder was created";
}

TEST_F(BackupServiceTest, CopyFolderMustBeAFullPath)
{
    // A relative path is refused with a message and nothing is saved, so copy_folder stays empty.
    EXPECT_EQ(backup_settings::save_copy_folder("cle/sauvegardes").message,
        "Indiquez le chemin complet du dossier de copie (par exemple /media/cle-usb/sauvegardes).");
    EXPECT_FALSE(backup_settings::copy_folder());
    ASSERT_TRUE(backup_settings::save_copy_folder("/media/cle").ok);
    // Blank input is accepted and clears the saved folder.
    ASSERT_TRUE(backup_settings::save_copy_folder("  ").ok);
    EXPECT_FALSE(backup_settings::copy_folder());
}

// ---- Retention.

BackupRecord scheduled_at(std::int64_t id, const char* created_at)
{
    // Only id, kind and creation time matter to the retention grid.
    return BackupRecord{.id = id, .kind = "scheduled", .created_at = at(created_at)};
}

TEST(BackupRetention, KeepsTheNewestOfEachDayWeekAndMonthOfTheGrid)
{
    // Today is Wednesday 2026-06-17 (ISO week 25).
    const sys_days today = sys_days(2026y / June / 17);
    const BackupRecord newest_first[] = {
        scheduled_at(1, "2026-06-17 15:00:00"),  // three the same day: the newest stays
        scheduled_at(2, "2026-06-17 09:00:00"),  //   ... and the two others go
        scheduled_at(3, "2026-06-17 03:00:00"),
        scheduled_at(4, "2026-05-17 03:00:00"),  // 31 days old, alone in ISO week 20: kept by the weekly pass
        scheduled_at(5, "2026-05-16 03:00:00"),  // 32 days old, same ISO week as #4 but older: goes
        scheduled_at(6, "2026-03-20 03:00:00"),  // 89 days, 12 whole weeks: the newest of ISO week 12
        scheduled_at(7, "2026-03-09 03:00:00"),  // 100 days: the newest of March 2026? no, #6 is: goes
        scheduled_at(8, "2026-02-07 03:00:00"),  // 130 days: the newest of February: kept by the monthly pass
        scheduled_at(9, "2026-02-01 03:00:00"),  // an older one of February: goes
        scheduled_at(10, "2025-06-10 03:00:00"), // 372 days: on the monthly limit: kept
        scheduled_at(11, "2025-06-09 03:00:00"), // 373 days: beyond every pass: goes
    };
    std::vector<std::int64_t> expired;
    // The returned records are those to remove, in the order given, as the expected list shows.
    for (const BackupRecord& record : backup_service::expired_backups(newest_first, today))
        expired.push_back(record.id);
    EXPECT_EQ(expired, (std::vector<std::int64_t>{2, 3, 5, 7, 9, 11}));
}

TEST(BackupRetention, ABackupOneHundredDaysOldSurvivesAsTheNewestOfItsMonth)
{
    const sys_days today = sys_days(2026y / June / 17);
    const BackupRecord alone[] = {scheduled_at(1, "2026-03-09 03:00:00")};
    // With nothing newer in its month, a 100-day-old backup is kept; #7 in the test above goes
    // only because #6 is newer in the same month.
    EXPECT_TRUE(backup_service::expired_backups(alone, today).empty());
}

TEST(BackupRetention, WeeksFollowTheIsoCalendarAcrossTheNewYear)
{
    // Thursday 2026-01-01 opens ISO week 1 of 2026, which began on Monday 2025-12-29; Sunday 2025-12-28 closes
    // week 52 of 2025. Today is far enough for the daily pass to miss them all.
    const sys_days today = sys_days(2026y / February / 20);
    const BackupRecord newest_first[] = {
        scheduled_at(1, "2026-01-02 03:00:00"),
        scheduled_at(2, "2025-12-31 15:00:00"),  // the newest of December: kept by the monthly pass
        scheduled_at(3, "2025-12-31 03:00:00"),  // ISO week 1 of 2026, like #1: goes
        scheduled_at(4, "2025-12-28 03:00:00"),  // week 52 of 2025: kept by the weekly pass
    };
    std::vector<std::int64_t> expired;
    for (const BackupRecord& record : backup_service::expired_backups(newest_first, today))
        expired.push_back(record.id);
    // Only #3 goes: #1 is the newest of its ISO week, #2 the newest of its month, and #4 the
    // newest of week 52.
    EXPECT_EQ(expired, std::vector<std::int64_t>{3});
}

TEST_F(BackupServiceTest, RetentionRemovesOnlyScheduledBackupsWithTheirFiles)
{
    fs::create_directories(backup_service::backup_dir());
    const core::DateTime now = core::now_utc();
    // Each entry has a 7-byte file ("contenu") and a record of 7 bytes, created the given age
    // before now.
    const auto add = [now](const std::string& name, const std::string& kind, core::DateTime::duration age) {
        support::write_file(backup_service::backup_dir() / name, "contenu");
        db::Session session;
        db::Transaction tx(session);
        SQLite::Statement insert = session.prepare("INSERT INTO backup_records (filename, kind, size_bytes, "
                                                   "encrypted, created_at) VALUES (:f, :k, 7, 0, :at)");
        db::bind(insert, ":f", name);
        db::bind(insert, ":k", kind);
        db::bind(insert, ":at", now - age);
        insert.exec();
        tx.commit();
    };
    add("orva_a_scheduled.db.gz", "scheduled", {});
    // One microsecond older the same day, so the daily pass keeps only the first.
    add("orva_b_scheduled.db.gz", "scheduled", microseconds(1));  // older the same day
    add("orva_c_manual.db.gz", "manual", days(900));
    add("orva_d_pre_restore.db.gz", "pre_restore", days(900));
    add("orva_e_scheduled.db.gz", "scheduled", days(900));
    db::Session session;
    // Two go: b, which is not the newest of its day, and e, which is past every pass; manual and
    // pre_restore backups are kept whatever their age.
    EXPECT_EQ(backup_service::cleanup_old_backups(session), 2);
    EXPECT_EQ(folder_files(),
        (std::vector<std::string>{"orva_a_scheduled.db.gz", "orva_c_manual.db.gz", "orva_d_pre_restore.db.gz"}));
    EXPECT_EQ(count("SELECT count(*) FROM backup_records"), 3);
}

// ---- The folder and the records.

TEST_F(BackupServiceTest, AFileRemovedByHandDropsItsRecordAndStrayFilesAreCounted)
{
    const BackupRecord kept = backup();
    const BackupRecord removed = backup();
    fs::remove(backup_service::backup_dir() / removed.filename);
    support::write_file(backup_service::backup_dir() / "orva_copie_manuelle.db.gz", "x");
    db::Session session;
    // Records whose file is gone are deleted; files with no record are counted but left on disk.
    const backup_service::Reconciliation result = backup_service::reconcile_with_disk(session);
    EXPECT_EQ(result.removed_records, 1);
    EXPECT_EQ(result.unrecorded_files, 1);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(backups().front().id, kept.id);
    EXPECT_TRUE(fs::exists(backup_service::backup_dir() / "orva_copie_manuelle.db.gz"));
}

TEST_F(BackupServiceTest, DeletingRemovesTheFileAndTheRecord)
{
    const BackupRecord record = backup();
    db::Session session;
    // An id with no record answers false and removes nothing.
    EXPECT_FALSE(backup_service::delete_backup(session, record.id + 1));
    EXPECT_TRUE(backup_service::delete_backup(session, record.id));
    EXPECT_TRUE(folder_files().empty());
    EXPECT_TRUE(backups().empty());
}

TEST_F(BackupServiceTest, ABackupIsOverdueAfterFortyEightHours)
{
    db::Session session;
    // Having no backup at all counts as overdue.
    EXPECT_TRUE(backup_service::backup_overdue(session, core::now_utc()));
    const BackupRecord record = backup();
    // 47 hours after the last backup is fine and 49 hours is overdue, so the limit lies at 48
    // hours.
    EXPECT_FALSE(backup_service::backup_overdue(session, record.created_at + hours(47)));
    EXPECT_TRUE(backup_service::backup_overdue(session, record.created_at + hours(49)));
}

// ---- Restoring.

TEST_F(BackupServiceTest, RestoreBringsTheBackupBackAndListsTheSafetyBackup)
{
    // 'Avant' goes into the backup; 'Après' is added after it and must vanish on restore.
    execute("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Avant', 1, '2026-01-01 00:00:00')");
    const BackupRecord record = backup();
    execute("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Après', 1, '2026-01-02 00:00:00')");

    const core::Outcome<> outcome = restore(record.id);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.message, RESTORED);
    EXPECT_EQ(count("SELECT count(*) FROM boutiques"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM boutiques WHERE nom = 'Après'"), 0);
    // The moved-aside file keeps the state just before the restore, with both rows.
    EXPECT_EQ(count_in(live().string() + ".before_restore", "SELECT count(*) FROM boutiques"), 2);
    // The temporary ".restore" candidate is gone after a successful swap.
    EXPECT_FALSE(fs::exists(live().string() + ".restore"));

    // The restored database knows the backups made before the one restored, and the safety backup.
    const std::vector<BackupRecord> listed = backups();
    // The backup being restored does not list itself, so the only row is the safety backup.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().kind, "pre_restore");
    EXPECT_TRUE(listed.front().encrypted);
    // The note names the id and file of the backup restored.
    EXPECT_EQ(listed.front().notes,
        "Avant restauration de #" + std::to_string(record.id) + " (" + record.filename + ")");
    EXPECT_TRUE(fs::exists(backup_service::backup_dir() / listed.front().filename));

    // The application goes on writing, into the restored file.
    execute("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Ensuite', 1, '2026-01-03 00:00:00')");
    // Read outside db::Session, the live file holds the write made after the restore.
    EXPECT_EQ(count_in(live(), "SELECT count(*) FROM boutiques"), 2);
}

TEST_F(BackupServiceTest, RetentionOfTheSafetyBackupSparesTheBackupBeingRestored)
{
    // An older scheduled backup of today, which the retention run by the safety backup would remove.
    const BackupRecord older = backup(std::string(records::BACKUP_SCHEDULED), false);
    const BackupRecord newer = backup("manual", false);
    // Making the newer backup a scheduled one on the same day puts the older one up for removal by
    // the retention pass that follows the safety backup.
    execute("UPDATE backup_records SET kind = 'scheduled' WHERE id = " + std::to_string(newer.id));

    const core::Outcome<> outcome = restore(older.id);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    // The restore still succeeds, and the file it restores from survives.
    EXPECT_TRUE(fs::exists(backup_service::backup_dir() / older.filename));
}

TEST_F(BackupServiceTest, RestoreRefusesAnUnknownBackupOrAMissingFile)
{
    // An unknown id is refused before anything is touched.
    EXPECT_EQ(restore(42).message, "Sauvegarde introuvable");
    const BackupRecord record = backup();
    fs::remove(backup_service::backup_dir() / record.filename);
    // A record whose file is missing is refused with the file's name.
    EXPECT_EQ(restore(record.id).message, "Fichier " + record.filename + " introuvable sur disque");
}

TEST_F(BackupServiceTest, BackupOfAnotherSecretKeyIsRefusedAndChangesNothing)
{
    const BackupRecord record = backup();
    execute("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Gardée', 1, '2026-01-01 00:00:00')");
    // A different secret key gives a different backup key, so decryption fails.
    set_secret_key("clé secrète d'une autre machine, assez longue pour servir");
    const core::Outcome<> outcome = restore(record.id);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Impossible de déchiffrer la sauvegarde — clé secrète différente (restauration sur "
                               "une autre machine ?)");
    // The live data is untouched, and neither a candidate nor a moved-aside file is left.
    EXPECT_EQ(count("SELECT count(*) FROM boutiques WHERE nom = 'Gardée'"), 1);
    EXPECT_FALSE(fs::exists(live().string() + ".restore"));
    EXPECT_FALSE(fs::exists(live().string() + ".before_restore"));
}

TEST_F(BackupServiceTest, FileThatIsNoDatabaseIsRefusedAndItsCandidateRemoved)
{
    // A gzip file of text, recorded as a backup.
    support::TempDir scratch;
    support::write_file(scratch / "texte", std::string(8192, 'x'));
    fs::create_directories(backup_service::backup_dir());
    // Compresses 8192 'x' bytes into a backup name; the record is then inserted by hand.
    backup_files::gzip_file(scratch / "texte", backup_service::backup_dir() / "orva_texte_manual.db.gz", {});
    execute("INSERT INTO backup_records (filename, kind, size_bytes, encrypted, created_at) "
            "VALUES ('orva_texte_manual.db.gz', 'manual', 1, 0, '2026-01-01 00:00:00')");
    // There is only one row, so this query reads its id.
    const std::int64_t id = count("SELECT id FROM backup_records");

    const core::Outcome<> outcome = restore(id);
    EXPECT_FALSE(outcome.ok);
    // The message carries SQLite's own error text after the prefix.
    EXPECT_EQ(outcome.message, "Sauvegarde invalide : file is not a database");
    EXPECT_FALSE(fs::exists(live().string() + ".restore"));
    EXPECT_FALSE(fs::exists(live().string() + ".before_restore"));
    // The hand-made record plus the safety backup, which is taken before the candidate is checked.
    EXPECT_EQ(count("SELECT count(*) FROM backup_records"), 2);  // the safety backup was made first
}

TEST_F(BackupServiceTest, RestoreStopsWhenTheSafetyBackupCannotBeMade)
{
    const BackupRecord record = backup();
    execute("INSERT INTO boutiques (nom, actif, created_at) VALUES ('Du jour', 1, '2026-01-01 00:00:00')");
    // The trigger refuses only pre_restore records, so only the safety backup fails.
    execute("CREATE TRIGGER refuse_safety BEFORE INSERT ON backup_records WHEN NEW.kind = 'pre_restore' "
            "BEGIN SELECT RAISE(ABORT, 'disque de sauvegarde plein'); END");

    const core::Outcome<> outcome = restore(record.id);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Restauration annulée : la sauvegarde de sécurité de la base actuelle a échoué "
                               "(disque de sauvegarde plein)");
    EXPECT_EQ(count("SELECT count(*) FROM boutiques WHERE nom = 'Du jour'"), 1);
    EXPECT_FALSE(fs::exists(live().string() + ".before_restore"));
    // The failed safety backup leaves no file, and the live database is not moved aside.
    EXPECT_EQ(folder_files(), std::vector<std::string>{record.filename});
}

// ---- Restoring under load.

/// Writers numbering notes in commit order (the number is taken inside the write transaction), each keeping its
/// session over a few writes as a request does.
class NoteWriters {
public:
    // Starts the given number of writer threads at once.
    explicit NoteWriters(int threads)
    {
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { write(); });
    }
    // Stopping in the destructor joins the threads even when a failed assertion leaves the test
    // early.
    ~NoteWriters() { stop(); }

    void stop()
    {
        // The flag is read only at the top of each batch, so a writer finishes its current three
        // transactions before it stops.
        m_stop = true;
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    // The number of note numbers handed out so far, which can run ahead of the commits.
    std::int64_t next() const { return m_next; }
    void wait_for(std::int64_t number) const
    {
        // Busy-waits with yield until at least this many numbers have been taken.
        while (m_next < number)
            std::this_thread::yield();
    }
    std::vector<std::int64_t> acknowledged() const
    {
        // Returns a copy taken under the lock, so callers never see a vector that is being
        // changed.
        const std::lock_guard lock(m_mutex);
        return m_acknowledged;
    }

private:
    void write()
    {
        while (!m_stop) {
            // One session serves three transactions, as during a request.
            db::Session session;
            for (int i = 0; i < 3; ++i) {
                db::Transaction tx(session);
                // The number is taken inside the write transaction, so the notes are numbered in
                // commit order.
                const std::int64_t number = m_next++;
                SQLite::Statement insert = session.prepare("INSERT INTO race_notes (number) VALUES (:n)");
                db::bind(insert, ":n", static_cast<long long>(number));
                insert.exec();
                tx.commit();
                // A note counts as acknowledged only after its commit returned.
                const std::lock_guard lock(m_mutex);
                m_acknowledged.push_back(number);
            }
        }
    }

    // Shared by every writer; fetch-and-increment gives each note a distinct number.
    std::atomic<std::int64_t> m_next{0};
    std::atomic<bool> m_stop{false};
    // Guards m_acknowledged, which writers append to while the test reads it.
    mutable std::mutex m_mutex;
    std::vector<std::int64_t> m_acknowledged;
    std::vector<std::thread> m_threads;
};

// Reads every note number straight from a database file.
std::set<std::int64_t> note_numbers(const fs::path& file)
{
    SQLite::Database database(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement query(database, "SELECT number FROM race_notes");
    std::set<std::int64_t> numbers;
    while (query.executeStep())
        numbers.insert(query.getColumn(0).getInt64());
    return numbers;
}

TEST_F(BackupServiceTest, BackupTakenUnderLoadHoldsEveryWriteCommittedBeforeIt)
{
    execute("CREATE TABLE race_notes (id INTEGER PRIMARY KEY, number INTEGER NOT NULL)");
    NoteWriters writers(3);
    writers.wait_for(50);
    // Every number in this snapshot was committed before the backup started.
    const std::vector<std::int64_t> committed_before = writers.acknowledged();
    // The writers keep committing while the backup runs.
    const BackupRecord record = backup("manual", false);
    writers.stop();

    // After restoring, each note committed before the backup must be in the live file.
    ASSERT_TRUE(restore(record.id).ok);
    const std::set<std::int64_t> restored = note_numbers(live());
    for (const std::int64_t number : committed_before)
        EXPECT_TRUE(restored.contains(number)) << "note " << number << " committed before the backup is missing";
}

TEST_F(BackupServiceTest, AWriteRacingARestoreIsNeverLost)
{
    execute("CREATE TABLE race_notes (id INTEGER PRIMARY KEY, number INTEGER NOT NULL)");
    // A backup of the empty race_notes table.
    const BackupRecord empty = backup("manual", false);
    NoteWriters writers(3);
    writers.wait_for(50);
    // Restores while three writers keep committing.
    ASSERT_TRUE(restore(empty.id).ok);
    // Numbers taken after this point can land only in the restored file.
    const std::int64_t restored_at = writers.next();
    writers.wait_for(restored_at + 50);
    writers.stop();

    const std::set<std::int64_t> aside = note_numbers(live().string() + ".before_restore");
    const std::set<std::int64_t> restored = note_numbers(live());
    ASSERT_FALSE(aside.empty());
    ASSERT_FALSE(restored.empty());
    // Every number in the moved-aside file is below every number in the restored one, so no write
    // reached the old file after the swap.
    EXPECT_LT(*aside.rbegin(), *restored.begin()) << "a write reached the moved-aside file after the swap";
    // Each acknowledged note is in exactly one of the two files, so none was lost or duplicated.
    for (const std::int64_t number : writers.acknowledged())
        EXPECT_EQ(aside.count(number) + restored.count(number), 1u) << "acknowledged note " << number;
}

} // namespace
