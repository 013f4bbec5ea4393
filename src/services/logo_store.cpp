#include "services/logo_store.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <vips/vips8>

#include "core/config.h"
#include "documents/logo_image.h"

namespace logo_store {

namespace fs = std::filesystem;

namespace {

fs::path logo_file(std::int64_t boutique_id, std::string_view extension)
{
    return logos_dir() / (std::to_string(boutique_id) + "." + std::string(extension));
}

bool is_allowed(std::string_view content_type)
{
    return std::find(std::begin(ALLOWED_TYPES), std::end(ALLOWED_TYPES), content_type) != std::end(ALLOWED_TYPES);
}

/// "image/jpeg" and "image/jpg" both give "jpg".
std::string extension_of(std::string_view content_type)
{
    const std::string_view subtype = content_type.substr(content_type.find('/') + 1);
    return subtype == "jpeg" ? "jpg" : std::string(subtype);
}

/// "PNG", "JPEG" or "WebP": the format a declared type claims, as the refusal names it.
std::string format_label(std::string_view extension)
{
    if (extension == "jpg")
        return "JPEG";
    if (extension == "webp")
        return "WebP";
    return "PNG";
}

/// Reads every pixel with the loader libvips picks by the content's own signature; false for another loader.
/// Throws vips::VError when the content cannot be decoded.
bool read_with_loader(std::string_view content, const std::string& loader)
{
    const vips::VImage image = vips::VImage::new_from_buffer(content.data(), content.size(), "",
        vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR));
    if (image.get_string("vips-loader") != loader)
        return false;
    image.avg();  // a damaged image often shows only past its header
    return true;
}

/// True when the content is a whole image of the declared format: a file of another kind, or a cut or broken
/// one, is refused.
bool decodes_as(std::string_view content, std::string_view extension)
{
    documents::start_vips();
    const std::string loader = (extension == "jpg" ? std::string("jpeg") : std::string(extension)) + "load_buffer";
    // A tile that fails in one of libvips's worker threads does not always fail the whole operation, but it always
    // leaves its message in libvips's error buffer, which is the process's: one decoding at a time reads it alone.
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    vips_error_clear();
    bool whole = false;
    try {
        whole = read_with_loader(content, loader) && vips_error_buffer()[0] == '\0';
    } catch (const vips::VError&) {
        whole = false;  // the refusal says it; libvips's own text means nothing to the user
    }
    vips_error_clear();
    return whole;
}

void write_file(const fs::path& file, std::string_view content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        throw std::system_error(errno, std::generic_category(), "Écriture du logo impossible : " + file.string());
}

} // namespace

fs::path logos_dir()
{
    return core::config().data_dir / "logos";
}

std::optional<fs::path> logo_path_for(std::int64_t boutique_id)
{
    for (std::string_view extension : LOGO_EXTENSIONS) {
        const fs::path file = logo_file(boutique_id, extension);
        std::error_code error;
        if (fs::is_regular_file(file, error))
            return file;
    }
    return std::nullopt;
}

core::Outcome<fs::path> save_logo(std::int64_t boutique_id, std::string_view content, std::string_view content_type)
{
    if (!is_allowed(content_type))
        return core::refuse<fs::path>("Format non supporté (" + std::string(content_type) +
            "). Utilisez PNG ou JPEG.");
    if (content.size() > MAX_SIZE_BYTES)
        return core::refuse<fs::path>("Fichier trop lourd (" + std::to_string(content.size() / 1024) +
            " Ko). Maximum : 2 Mo.");
    const std::string extension = extension_of(content_type);
    if (!decodes_as(content, extension))
        return core::refuse<fs::path>("Le fichier n'est pas une image " + format_label(extension) + " valide.");
    fs::create_directories(logos_dir());
    for (std::string_view other : LOGO_EXTENSIONS)
        fs::remove(logo_file(boutique_id, other));
    const fs::path file = logo_file(boutique_id, extension);
    write_file(file, content);
    // Built by hand: a path converts to a text, which would pick the message-only overload of accept.
    return core::Outcome<fs::path>{.ok = true, .message = "Logo enregistré.", .object = file};
}

bool delete_logo(std::int64_t boutique_id)
{
    const std::optional<fs::path> file = logo_path_for(boutique_id);
    return file && fs::remove(*file);
}

std::string logo_route(std::int64_t boutique_id)
{
    return "/boutique-logo/" + std::to_string(boutique_id);
}

std::optional<std::string> logo_url(std::int64_t boutique_id)
{
    if (!logo_path_for(boutique_id))
        return std::nullopt;
    return logo_route(boutique_id);
}

std::string media_type_of(const fs::path& logo)
{
    const std::string extension = logo.extension().string();
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".webp")
        return "image/webp";
    return "image/png";
}

} // namespace logo_store
