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
    /// The address customers' phones reach the server by ("https://atelier.exemple.ci"), without a trailing "/";
    /// empty when the tracking links take the address each request came in on.
    std::string public_url;
};

/// "app_settings.json" in the data directory.
std::filesystem::path settings_file();

/// For each key the first non-empty value wins: the environment variable, the file, then the fallback.
GeneralSettings get_settings();
std::string get_default_country_code();
std::string get_default_currency();
std::string get_default_country();
std::string get_public_url();

/// Validates and stores the given values (an absent one keeps its stored value; an empty public address clears it);
/// keeps unknown keys of the file, read afresh from disk.
/// Refuses an invalid phone prefix, an empty currency, an unknown country or a public address that is not an
/// http(s) address of a host ("L'adresse publique doit commencer par http:// ou https:// suivi du nom de l'hôte, sans
/// espace, « ? » ni « # »."), and then writes nothing.
Outcome<> save_settings(const std::optional<std::string>& default_country_code,
    const std::optional<std::string>& default_currency, const std::optional<std::string>& default_country,
    const std::optional<std::string>& public_url = std::nullopt);

} // namespace core
