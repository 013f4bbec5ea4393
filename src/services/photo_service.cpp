/*
 * Keeps repair photos as files under the data folder's uploads/repairs/<repair id>/ and as rows of
 * repair_photos. add_photo first runs the cheap checks (kind, declared type, photo count). It then
 * streams the upload into a newly created file while checking the signature and size and hashing
 * the bytes, and finally inserts the row in a transaction that checks the count again. PartialFile
 * removes the file unless the row was committed. Deletion commits the row's removal first, then
 * deletes the file. Only file names shaped like generated ones are turned into paths.
 */
#include "services/photo_service.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <istream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "core/clock.h"
#include "core/config.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/sha256.h"
#include "core/text.h"
#include "db/session.h"
#include "db/values.h"

namespace photo_service {

namespace fs = std::filesystem;
using records::RepairPhoto;

namespace {

constexpr const char* LOGGER = "orva.photos";
// The column order must match the indexes 0 to 9 in read_photo; change both together.
constexpr const char* PHOTO_COLUMNS =
    "id, repair_id, kind, filename, mime_type, size_bytes, sha256, note, uploaded_by, created_at";
// Only this many leading bytes of the first chunk reach has_signature; the longest check, RIFF
// plus "WEBP", needs 12.
constexpr std::size_t SIGNATURE_BYTES = 16;
// 16 random bytes at two hex characters each.
constexpr std::size_t STORED_NAME_HEX = 32;

RepairPhoto read_photo(const SQLite::Statement& row)
{
    return RepairPhoto{
        .id = row.getColumn(0).getInt64(),
        .repair_id = row.getColumn(1).getInt64(),
        .kind = db::read_text(row.getColumn(2)),
        .filename = db::read_text(row.getColumn(3)),
        .mime_type = db::read_text(row.getColumn(4)),
        .size_bytes = row.getColumn(5).getInt64(),
        .sha256 = db::read_optional_text(row.getColumn(6)),
        .note = db::read_optional_text(row.getColumn(7)),
        .uploaded_by = db::read_optional_int(row.getColumn(8)),
        .created_at = db::read_datetime(row.getColumn(9)),
    };
}

// Callers that dereference the result rely on refusal_before_copy having already refused an
// unlisted type.
std::optional<std::string_view> extension_for(std::string_view mime_type)
{
    for (const auto& [mime, extension] : ALLOWED_MIMES)
        if (mime == mime_type)
            return extension;
    return std::nullopt;
}

bool is_valid_kind(std::string_view kind)
{
    return std::find(std::begin(VALID_KINDS), std::end(VALID_KINDS), kind) != std::end(VALID_KINDS);
}

/// True when the first bytes carry the signature of the format of that extension.
bool has_signature(std::string_view head, std::string_view extension)
{
    using namespace std::string_view_literals;
    // Any extension other than "jpg" and "png" is checked as WebP.
    if (extension == "jpg")
        return head.starts_with("\xFF\xD8\xFF"sv);
    if (extension == "png")
        return head.starts_with("\x89PNG\r\n\x1A\n"sv);
    // A RIFF file holds many formats (WAV sound, AVI video): only "WEBP" at bytes 8 to 11 makes it an image.
    return head.starts_with("RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv;
}

/// 32 lower-case hexadecimal characters of a random (version 4) UUID, a period and the extension.
std::string new_file_name(std::string_view extension)
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("Source aléatoire indisponible pour nommer une photo");
    // Sets the version nibble of byte 6 to 4 and the top two bits of byte 8 to 10, leaving 122
    // random bits.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return core::to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) + "." +
           std::string(extension);
}

bool is_stored_name(std::string_view name)
{
    // The first period must sit at index 32, and the rest must equal an allowed extension, so
    // "x.jpg.png" and a name without a period are both refused.
    const std::size_t dot = name.find('.');
    if (dot != STORED_NAME_HEX)
        return false;
    const std::string_view hex = name.substr(0, dot);
    const bool lower_hex = std::all_of(hex.begin(), hex.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    const std::string_view extension = name.substr(dot + 1);
    return lower_hex && std::any_of(std::begin(ALLOWED_MIMES), std::end(ALLOWED_MIMES),
                            [extension](const auto& allowed) { return allowed.second == extension; });
}

[[noreturn]] void throw_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

/// A photo file being written: created owner-only and exclusively (never over another file), and removed when the
/// guard ends unless it was kept, so that no refusal and no failure leaves a partial file.
class PartialFile {
public:
    explicit PartialFile(fs::path path) : m_path(std::move(path))
    {
        // O_EXCL makes the open fail when the name already exists, so a name collision throws
        // instead of overwriting; 0600 keeps the file owner-only.
        m_descriptor = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_descriptor < 0)
            throw_errno("création de " + m_path.string());
    }
    // Closes the descriptor when finish was not reached, then removes the file unless keep was
    // called.
    ~PartialFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_kept) {
            std::error_code ignored;  // the file may already be gone; nothing else can be done here
            fs::remove(m_path, ignored);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void write(std::string_view bytes)
    {
        // A single write may take fewer bytes than asked; the loop advances past what was written
        // and retries when interrupted by EINTR.
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                throw_errno("écriture de " + m_path.string());
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    /// Makes the content durable before the record that names the file is committed.
    void finish()
    {
        if (::fsync(m_descriptor) != 0)
            throw_errno("synchronisation de " + m_path.string());
        // The member is reset before closing, so the destructor never closes this descriptor
        // again, even when close fails.
        const int descriptor = std::exchange(m_descriptor, -1);
        if (::close(descriptor) != 0)
            throw_errno("fermeture de " + m_path.string());
    }
    void keep() { m_kept = true; }

private:
    fs::path m_path;
    int m_descriptor = -1;
    bool m_kept = false;
};

struct Copied {
    std::int64_t size_bytes = 0;
    std::string sha256;
};

std::string too_large(std::int64_t max_bytes)
{
    // Integer division: a limit of 5,000,000 bytes reads "4 Mo", and a limit under 1 MiB reads "0
    // Mo".
    return "Fichier trop volumineux (> " + std::to_string(max_bytes / (1024 * 1024)) + " Mo).";
}

/// Copies the content into the file chunk by chunk, checking the signature on the first chunk and the size as the
/// bytes come. A refusal is an outcome; a failure to write throws.
core::Outcome<Copied> copy_content(std::istream& content, PartialFile& file, std::string_view extension,
    std::int64_t max_bytes)
{
    std::string chunk(CHUNK_BYTES, '\0');
    core::Sha256 digest;
    Copied copied;
    // The last read sets failbit but gcount still holds the final partial chunk, which is handled
    // before the loop ends.
    while (content) {
        content.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(content.gcount()));
        if (bytes.empty())
            break;
        // Runs on the first chunk only, before any byte is written; content shorter than the
        // signature fails starts_with and is refused.
        if (copied.size_bytes == 0 && !has_signature(bytes.substr(0, SIGNATURE_BYTES), extension))
            return core::refuse<Copied>(
                "Ce fichier n'est pas une image " + core::to_upper_ascii(extension) + " valide.");
        // The size is counted before writing. With a limit of 100 and chunks of 60, the second
        // chunk brings 120, so only the first 60 bytes were written and the guard removes them.
        copied.size_bytes += static_cast<std::int64_t>(bytes.size());
        if (copied.size_bytes > max_bytes)
            return core::refuse<Copied>(too_large(max_bytes));
        digest.update(bytes);
        file.write(bytes);
    }
    // bad() tells a failing stream apart from an ordinary end of input, which only sets eof and
    // fail.
    if (content.bad())
        throw std::runtime_error("lecture du fichier envoyé interrompue");
    if (copied.size_bytes == 0)
        return core::refuse<Copied>("Fichier vide.");
    // Reached only on acceptance; after a refusal the file is never synced and the guard removes
    // it.
    file.finish();
    copied.sha256 = digest.hex();
    return core::accept(std::move(copied));
}

std::string limit_reached()
{
    return "Limite atteinte (" + std::to_string(MAX_PHOTOS_PER_REPAIR) + " photos max par réparation).";
}

RepairPhoto insert_photo(db::Session& session, RepairPhoto photo)
{
    SQLite::Statement insert = session.prepare(
        "INSERT INTO repair_photos (repair_id, kind, filename, mime_type, size_bytes, sha256, note, uploaded_by, "
        "created_at) VALUES (:repair_id, :kind, :filename, :mime_type, :size_bytes, :sha256, :note, :uploaded_by, "
        ":created_at)");
    db::bind(insert, ":repair_id", photo.repair_id);
    db::bind(insert, ":kind", photo.kind);
    db::bind(insert, ":filename", photo.filename);
    db::bind(insert, ":mime_type", photo.mime_type);
    db::bind(insert, ":size_bytes", photo.size_bytes);
    db::bind(insert, ":sha256", photo.sha256);
    db::bind(insert, ":note", photo.note);
    db::bind(insert, ":uploaded_by", photo.uploaded_by);
    db::bind(insert, ":created_at", photo.created_at);
    insert.exec();
    photo.id = session.last_insert_id();
    return photo;
}

/// Inserts the record once the count, checked again inside the write transaction, still leaves room; the file is
/// kept only when the record is committed.
core::Outcome<RepairPhoto> record_photo(db::Session& session, RepairPhoto photo, PartialFile& file)
{
    db::Transaction tx(session);
    // Another upload may have been recorded during the copy, so the early count can be stale.
    if (count_photos(session, photo.repair_id) >= MAX_PHOTOS_PER_REPAIR)
        return core::refuse<RepairPhoto>(limit_reached());
    photo = insert_photo(session, std::move(photo));
    tx.commit();
    // After the commit only: when the insert or the commit throws, the file stays unkept and its
    // guard removes it.
    file.keep();
    return core::accept(std::move(photo));
}

/// The checks that need no file: kind, declared type, and the count as it stands now.
std::optional<std::string> refusal_before_copy(db::Session& session, const PhotoUpload& upload)
{
    if (!is_valid_kind(upload.kind))
        return "Type invalide (" + upload.kind + "). Attendu: ('before', 'after')";
    if (!extension_for(upload.mime_type))
        return "Format non supporté (" + upload.mime_type + "). Acceptés : JPEG, PNG, WebP.";
    // Refusing here saves copying a file that would be refused anyway; record_photo checks again.
    if (count_photos(session, upload.repair_id) >= MAX_PHOTOS_PER_REPAIR)
        return limit_reached();
    return std::nullopt;
}

/// Copies the content into a new file of the repair's folder; the file is removed with the guard unless the
/// caller keeps it.
core::Outcome<Copied> store_content(std::unique_ptr<PartialFile>& file, const PhotoUpload& upload,
    std::string_view filename, std::istream& content)
{
    // Any exception (folder, name collision, write, sync, read) becomes one generic refusal with
    // the detail logged; reset removes the partial file first.
    try {
        core::make_private_dir(repair_dir(upload.repair_id));
        file = std::make_unique<PartialFile>(repair_dir(upload.repair_id) / filename);
        return copy_content(content, *file, *extension_for(upload.mime_type), upload.max_bytes);
    } catch (const std::exception& error) {
        file.reset();
        core::logger(LOGGER)->error("Échec écriture photo: {}", error.what());
        return core::refuse<Copied>("Erreur lors de l'enregistrement du fichier.");
    }
}

} // namespace

fs::path uploads_dir()
{
    return core::config().data_dir / "uploads" / "repairs";
}

fs::path repair_dir(std::int64_t repair_id)
{
    return uploads_dir() / std::to_string(repair_id);
}

void prepare_storage()
{
    core::make_private_dir(uploads_dir());
}

core::Outcome<RepairPhoto> add_photo(db::Session& session, const PhotoUpload& upload, std::istream& content)
{
    if (const std::optional<std::string> refusal = refusal_before_copy(session, upload))
        return core::refuse<RepairPhoto>(*refusal);
    // Outside store_content's try block, so a failing random source throws to the caller rather
    // than being refused.
    const std::string filename = new_file_name(*extension_for(upload.mime_type));
    // Owned here so the guard lives through record_photo; any return before keep removes the file.
    std::unique_ptr<PartialFile> file;
    core::Outcome<Copied> copied = store_content(file, upload, filename, content);
    if (!copied.ok)
        return core::refuse<RepairPhoto>(copied.message);
    return record_photo(session,
        RepairPhoto{.repair_id = upload.repair_id, .kind = upload.kind, .filename = filename,
            .mime_type = upload.mime_type, .size_bytes = copied.object->size_bytes,
            .sha256 = std::move(copied.object->sha256), .note = upload.note, .uploaded_by = upload.uploaded_by,
            .created_at = core::now_utc()},
        *file);
}

// The row is deleted and committed before the file, so a failed file removal leaves an unnamed
// file rather than a row naming nothing. Returns false when no row has that id.
bool delete_photo(db::Session& session, std::int64_t photo_id)
{
    db::Transaction tx(session);
    const std::optional<RepairPhoto> photo = get_photo(session, photo_id);
    if (!photo)
        return false;
    SQLite::Statement remove = session.prepare("DELETE FROM repair_photos WHERE id = :id");
    db::bind(remove, ":id", photo_id);
    remove.exec();
    tx.commit();

    const std::optional<fs::path> path = photo_path(*photo);
    std::error_code error;
    // Logs only a real error; a file already gone gives false with no error. A name not shaped
    // like a generated one gives no path, and its file is left alone.
    if (path && !fs::remove(*path, error) && error)
        core::logger(LOGGER)->warn("Impossible de supprimer {}", path->string());
    return true;
}

std::optional<RepairPhoto> get_photo(db::Session& session, std::int64_t photo_id)
{
    SQLite::Statement query =
        session.prepare(std::string("SELECT ") + PHOTO_COLUMNS + " FROM repair_photos WHERE id = :id");
    db::bind(query, ":id", photo_id);
    if (!query.executeStep())
        return std::nullopt;
    return read_photo(query);
}

std::vector<RepairPhoto> list_photos_for_repair(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare(std::string("SELECT ") + PHOTO_COLUMNS +
                                              " FROM repair_photos WHERE repair_id = :repair_id "
                                              "ORDER BY kind, created_at, id");
    db::bind(query, ":repair_id", repair_id);
    std::vector<RepairPhoto> photos;
    while (query.executeStep())
        photos.push_back(read_photo(query));
    return photos;
}

std::int64_t count_photos(db::Session& session, std::int64_t repair_id)
{
    SQLite::Statement query = session.prepare("SELECT COUNT(*) FROM repair_photos WHERE repair_id = :repair_id");
    db::bind(query, ":repair_id", repair_id);
    // COUNT(*) always yields one row, so the step is not checked.
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::optional<fs::path> photo_path(const RepairPhoto& photo)
{
    if (!is_stored_name(photo.filename))
        return std::nullopt;
    return repair_dir(photo.repair_id) / photo.filename;
}

void purge_repair_dir(std::int64_t repair_id)
{
    // Removes the folder and everything in it while leaving the rows alone; failures are logged,
    // not thrown.
    const fs::path folder = repair_dir(repair_id);
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        core::logger(LOGGER)->warn("Impossible de purger {}", folder.string());
}

} // namespace photo_service
