#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

namespace db {

/// One "PRAGMA quick_check" of a database file, on a read-only connection of its own that another thread may
/// interrupt (a large file takes a while, and a stopping server must not wait for it).
class QuickCheck {
public:
    explicit QuickCheck(const std::filesystem::path& file);

    /// Nothing when the file is sound; otherwise the problems found, one per line (the first 20). A file too
    /// damaged to be checked at all is reported the same way, with SQLite's error. Throws SQLite::Exception when
    /// it was interrupted.
    std::optional<std::string> run();
    /// Makes a running run() stop early; safe from any thread.
    void interrupt();

private:
    SQLite::Database m_connection;
};

/// Checks the database file once in a background thread (never holding up the start): damage is logged as an
/// error and kept for damage_found(). Called once the server has started.
void start_background_check(const std::filesystem::path& file);
/// Interrupts a check still running and waits for its thread; before the database engine closes.
void stop_background_check();
/// What the background check of this process found; nothing while the database is sound or not yet checked.
std::optional<std::string> damage_found();

} // namespace db
