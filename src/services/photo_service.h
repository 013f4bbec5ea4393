#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/outcome.h"
#include "db/forward.h"
#include "records/repair_photo.h"

// Photos of a repair's device, "before" at drop-off and "after" at pickup: one file each under
// "{data directory}/uploads/repairs/{repair_id}/", named by a random identifier (nothing of the uploaded file's own
// name is used), and one record each.
namespace photo_service {

inline constexpr std::int64_t MAX_BYTES_PER_PHOTO = 5242880;
inline constexpr std::int64_t MAX_PHOTOS_PER_REPAIR = 20;
/// The declared types accepted, with the extension of their stored files.
inline constexpr std::pair<std::string_view, std::string_view> ALLOWED_MIMES[] = {
    {"image/jpeg", "jpg"}, {"image/png", "png"}, {"image/webp", "webp"}};
inline constexpr std::string_view VALID_KINDS[] = {"before", "after"};
/// Uploads are copied to their file in chunks of this size.
inline constexpr std::size_t CHUNK_BYTES = 65536;

/// The folder of every repair's photos, "{data directory}/uploads/repairs".
std::filesystem::path uploads_dir();
/// The folder of one repair's photos.
std::filesystem::path repair_dir(std::int64_t repair_id);
/// Creates the uploads folder, owner-only, at start-up.
void prepare_storage();

struct PhotoUpload {
    std::int64_t repair_id = 0;
    std::string kind;
    /// The MIME type the browser declared for the file, lower-cased; empty when none.
    std::string mime_type;
    std::optional<std::int64_t> uploaded_by;
    std::optional<std::string> note;
    std::int64_t max_bytes = MAX_BYTES_PER_PHOTO;
};

/// Stores a photo read from `content`. Refuses, in this order: a kind outside VALID_KINDS ("Type invalide
/// ({kind}). Attendu: ('before', 'after')"), a type outside ALLOWED_MIMES ("Format non supporté ({mime_type}).
/// Acceptés : JPEG, PNG, WebP."), a repair that already has MAX_PHOTOS_PER_REPAIR photos ("Limite atteinte (20
/// photos max par réparation)."), a content that does not begin with its type's signature ("Ce fichier n'est pas
/// une image JPG valide.", PNG, WEBP), more than `max_bytes` bytes ("Fichier trop volumineux (> 5 Mo)."), an empty
/// content ("Fichier vide.") and a file that cannot be written ("Erreur lors de l'enregistrement du fichier.").
/// The count is checked again in the write transaction that inserts the record, so two simultaneous uploads cannot
/// pass the limit together. No refusal leaves a file behind.
core::Outcome<records::RepairPhoto> add_photo(db::Session& session, const PhotoUpload& upload, std::istream& content);

/// Deletes the record (committed first), then its file; a file that cannot be removed is left with a warning.
/// False when there was no such record.
bool delete_photo(db::Session& session, std::int64_t photo_id);
std::optional<records::RepairPhoto> get_photo(db::Session& session, std::int64_t photo_id);
/// The repair's photos by kind ("after" before "before"), then oldest first.
std::vector<records::RepairPhoto> list_photos_for_repair(db::Session& session, std::int64_t repair_id);
std::int64_t count_photos(db::Session& session, std::int64_t repair_id);

/// The photo's file in its repair's folder; nothing when the stored name is not one this service gives (a record
/// written by other means must not lead outside the folder).
std::optional<std::filesystem::path> photo_path(const records::RepairPhoto& photo);

/// Removes the repair's folder with its files, best effort: a failure is logged as a warning, never raised.
void purge_repair_dir(std::int64_t repair_id);

} // namespace photo_service
