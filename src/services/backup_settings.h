#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/outcome.h"

// The backup copy folder ("dossier de copie"): a folder, a USB key's for example, that receives a copy of each new
// backup, so that the shop's data survives the loss of its computer. From `ORVA_BACKUP_COPY_DIR`, else from
// "backup_settings.json" in the data directory, else none; read afresh at every use.
namespace backup_settings {

inline constexpr const char* BACKUP_SETTINGS_FILE = "backup_settings.json";
inline constexpr const char* COPY_DIR_VARIABLE = "ORVA_BACKUP_COPY_DIR";

struct CopyFolder {
    std::filesystem::path path;
    /// Set by the environment variable: the page cannot change it.
    bool from_environment = false;
};

/// The copy folder, or none.
std::optional<CopyFolder> copy_folder();

/// Stores the copy folder; a blank value removes it. Refuses a path that is not absolute (it would depend on the
/// folder the server was started from). A folder that does not exist yet is accepted: a USB key is not always in.
core::Outcome<> save_copy_folder(std::string_view value);

} // namespace backup_settings
