#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where the desktop program keeps its files, as pure rules over the folders the system names; each operating
// system's implementation feeds them its own environment.
namespace platform {

/// Windows: "ORVA Rivovod" inside the local application data folder (`LOCALAPPDATA`), or inside "AppData\Local"
/// of the home folder when that folder is not named.
std::filesystem::path windows_data_dir(const std::optional<std::filesystem::path>& local_app_data,
                                       const std::filesystem::path& home);

/// Other systems: ".orva-atelier" inside the home folder.
std::filesystem::path unix_data_dir(const std::filesystem::path& home);

/// The file that stands in for the error dialog: "ORVA_ERREUR.txt" in the "Desktop" folder of the home folder.
std::filesystem::path error_file(const std::filesystem::path& home);

/// Writes the text, as UTF-8, to `error_file(home)`, creating the "Desktop" folder when missing.
/// False when the file could not be written.
bool write_error_file(const std::filesystem::path& home, std::string_view text);

} // namespace platform
