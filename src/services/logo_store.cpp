#include "services/logo_store.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/config.h"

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
    fs::create_directories(logos_dir());
    for (std::string_view extension : LOGO_EXTENSIONS)
        fs::remove(logo_file(boutique_id, extension));
    const fs::path file = logo_file(boutique_id, extension_of(content_type));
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
