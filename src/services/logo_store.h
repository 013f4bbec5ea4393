#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.h"

// Shop logos: at most one file per shop, named by the shop id, in the folder "logos" of the data directory.
namespace logo_store {

/// The declared types an upload may have.
inline constexpr std::string_view ALLOWED_TYPES[] = {"image/png", "image/jpeg", "image/jpg", "image/webp"};
/// A logo's extensions, in the order in which a shop's logo file is looked for.
inline constexpr std::string_view LOGO_EXTENSIONS[] = {"png", "jpg", "jpeg", "webp"};
inline constexpr std::size_t MAX_SIZE_BYTES = 2097152;

/// The folder "logos" of the data directory; it exists once a logo has been saved.
std::filesystem::path logos_dir();

/// The shop's logo file, trying the extensions in order; nothing when the shop has none.
std::optional<std::filesystem::path> logo_path_for(std::int64_t boutique_id);

/// Stores the content as the shop's only logo and answers its full path. Refuses a declared type other than PNG,
/// JPEG or WebP ("Format non supporté (...). Utilisez PNG ou JPEG."), more than 2 MiB ("Fichier trop lourd
/// (n Ko). Maximum : 2 Mo."), and content that is not a whole image of the declared format ("Le fichier n'est pas
/// une image PNG valide.", JPEG, WebP): the logo is served to anybody under the shop's address. A failed write
/// throws.
core::Outcome<std::filesystem::path> save_logo(std::int64_t boutique_id, std::string_view content,
    std::string_view content_type);

/// Deletes the shop's logo file (the first found in the order of the extensions); false when there was none.
bool delete_logo(std::int64_t boutique_id);

/// "/boutique-logo/{id}", where the shop's logo is served, whether or not it has one (for a caller that has
/// already found the file with logo_path_for).
std::string logo_route(std::int64_t boutique_id);

/// "/boutique-logo/{id}" when the shop has a logo, nothing otherwise.
std::optional<std::string> logo_url(std::int64_t boutique_id);

/// The media type of a logo file: by its extension, "image/png" when unknown.
std::string media_type_of(const std::filesystem::path& logo);

} // namespace logo_store
