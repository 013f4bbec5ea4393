// orva-bench-backup: times backups and a restore of a data directory's database, in process, as the page and the
// nightly job make them (bench/backup.sh runs it beside the sqlite3 and gzip reference).
//
//   orva-bench-backup DATA_DIR plain|encrypted|restore
//
// "plain" and "encrypted" make one manual backup and print its seconds and size, then delete it; "restore" makes
// an unencrypted backup and restores it, printing the seconds of the restore alone (safety backup included).
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "core/config.h"
#include "db/session.h"
#include "services/backup_service.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

records::BackupRecord make_backup(bool encrypt)
{
    db::Session session;
    return backup_service::create_backup(session, {.kind = "manual", .encrypt = encrypt});
}

void remove_backup(const records::BackupRecord& record)
{
    db::Session session;
    backup_service::delete_backup(session, record.id);
}

void time_backup(bool encrypt)
{
    const Clock::time_point start = Clock::now();
    const records::BackupRecord record = make_backup(encrypt);
    std::cout << seconds_since(start) << ' ' << record.size_bytes << '\n';
    remove_backup(record);
}

void time_restore()
{
    const records::BackupRecord record = make_backup(false);
    const Clock::time_point start = Clock::now();
    db::Session session;
    const core::Outcome<> outcome = backup_service::restore_backup(session, record.id);
    if (!outcome.ok)
        throw std::runtime_error(outcome.message);
    std::cout << seconds_since(start) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: orva-bench-backup DATA_DIR plain|encrypted|restore\n";
        return 2;
    }
    try {
        setenv("ORVA_DATA_DIR", argv[1], 1);
        core::install_config(core::load_config());
        db::open_engine(core::config().db_path);
        const std::string mode = argv[2];
        if (mode == "restore")
            time_restore();
        else
            time_backup(mode == "encrypted");
        db::close_engine();
    } catch (const std::exception& e) {
        std::cerr << "orva-bench-backup: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
