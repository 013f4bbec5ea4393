#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/outcome.h"

namespace core {

/// The general settings that an administrator edits at run time. The file is kept in memory and read again when
/// saved or when its modification time or size changes; the environment is read at every call.
struct GeneralSettings {
    std::string default_country_code;
    std::string default_currency;
    std::string default_country;
};

/// "app_settings.json" in the data directory.
std::filesystem::path settings_file();

/// For each key the first non-empty value wins: the environment variable, the file, then the fallback.
GeneralSettings get_settings();
std::string get_default_country_code();
std::string get_default_currency();
std::string get_default_country();

/// Validates and stores the given values (an absent one keeps its stored value); keeps unknown keys of the file,
/// read afresh from disk.
/// Refuses an invalid phone prefix, an empty currency or an unknown country, and then writes nothing.
Outcome<> save_settings(const std::optional<std::string>& default_country_code,
    const std::optional<std::string>& default_currency, const std::optional<std::string>& default_country);

} // namespace core
