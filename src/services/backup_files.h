#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

// The file work of backups and restores: the online copy of the live database, gzip, checksums, durable writes,
// and the guard that removes a scratch file on every way out. Faults throw std::runtime_error (or SQLiteCpp's and
// std::filesystem's own exceptions) with a message fit for the log and the page.
namespace backup_files {

/// How far a long step is, from 0 to 100.
using Percent = std::function<void(int)>;

/// A scratch file that is removed when the guard ends, unless keep() was called: a failure at any step leaves no
/// working copy, compressed intermediate or candidate behind. A file that is already gone is no error.
class ScopedFile {
public:
    explicit ScopedFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~ScopedFile();
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    bool m_kept = false;
};

/// Copies the database of the connection, all pages in one step of SQLite's online backup interface, into a new
/// file: one consistent snapshot, taken without stopping the writers (a plain file copy could catch a transaction
/// half written).
void online_copy(SQLite::Database& source, const std::filesystem::path& target);

/// Compresses a file into a gzip stream, compression level 6.
void gzip_file(const std::filesystem::path& input, const std::filesystem::path& output, const Percent& progress);

/// Decompresses gzip data (one member, or several one after the other) into a file. Throws std::runtime_error
/// with zlib's words for data that is not gzip or is cut short.
void gunzip_to_file(std::string_view compressed, const std::filesystem::path& output);
/// The same from a gzip file, read in pieces.
void gunzip_file(const std::filesystem::path& input, const std::filesystem::path& output);

/// Lower-case hexadecimal SHA-256 of a file, read in blocks of 64 KiB.
std::string sha256_file(const std::filesystem::path& file);

/// Writes the content to a new file (owner-only) and waits until it is on the disk.
void write_durably(const std::filesystem::path& file, std::string_view content);
/// Copies a file under a scratch name beside the target, then renames it, so that the target is never seen half
/// written (a USB key pulled out in the middle leaves no truncated backup under a backup's name).
void copy_durably(const std::filesystem::path& from, const std::filesystem::path& to);

/// Waits until the file's content is on the disk.
void sync_file(const std::filesystem::path& file);
/// Renames a file and makes the rename durable.
void rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace backup_files
