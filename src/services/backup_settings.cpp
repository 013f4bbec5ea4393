/*
 * Finds and stores the backup copy folder. copy_folder reads the environment variable first, then
 * the "copy_dir" key of the JSON settings file in the data directory. A missing, non-string or
 * blank entry counts as no folder. save_copy_folder rewrites that same file and keeps its other
 * keys.
 */
#include "services/backup_settings.h"

#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/json_file.h"
#include "core/text.h"

namespace backup_settings {

namespace {

constexpr const char* LOGGER = "orva.backup";
constexpr const char* COPY_DIR_KEY = "copy_dir";

std::filesystem::path settings_file()
{
    return core::config().data_dir / BACKUP_SETTINGS_FILE;
}

} // namespace

std::optional<CopyFolder> copy_folder()
{
    // A value from the environment wins over the file, so the file is never read while the
    // variable is set.
    if (const std::optional<std::string> from_env = core::env_non_empty(COPY_DIR_VARIABLE))
        return CopyFolder{.path = core::trim(*from_env), .from_environment = true};
    const nlohmann::ordered_json file = core::read_json_object(settings_file(), LOGGER);
    const auto it = file.find(COPY_DIR_KEY);
    // The value is trimmed before the test, so "   " counts as no folder, just like a missing key
    // or a number.
    if (it == file.end() || !it->is_string() || core::trim(it->get<std::string>()).empty())
        return std::nullopt;
    return CopyFolder{.path = core::trim(it->get<std::string>())};
}

core::Outcome<> save_copy_folder(std::string_view value)
{
    const std::string folder = core::trim(value);
    // A blank value skips the absolute-path test so that it can reach the erase below. For
    // example, "sauvegardes" is refused and "" removes the setting.
    if (!folder.empty() && !std::filesystem::path(folder).is_absolute())
        return core::refuse("Indiquez le chemin complet du dossier de copie (par exemple /media/cle-usb/sauvegardes).");
    // The current object is read back first so that keys other than "copy_dir" survive the
    // rewrite.
    nlohmann::ordered_json content = core::read_json_object(settings_file(), LOGGER);
    if (folder.empty())
        content.erase(COPY_DIR_KEY);
    else
        content[COPY_DIR_KEY] = folder;
    try {
        core::write_json_object(settings_file(), content);
    } catch (const std::system_error& e) {
        // A write failure comes back as a refusal carrying the system error text. It does not
        // escape as an exception.
        return core::refuse(std::string("Impossible d'écrire le fichier : ") + e.code().message());
    }
    return core::accept(folder.empty() ? "Dossier de copie retiré" : "Dossier de copie enregistré");
}

} // namespace backup_settings
