#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.h"

// Where the program looks for new versions of itself: the publisher's update server, from `ORVA_UPDATE_URL`, else
// the key "update_url" of "app_settings.json", else none, and then updates are off: no network call at all. The
// program hands what it downloads to the administrator to run, so the server is reached over HTTPS only, its
// certificate checked. Read afresh at every use.
namespace update_settings {

inline constexpr const char* URL_VARIABLE = "ORVA_UPDATE_URL";
/// A PEM file of the authorities that vouch for the update server, instead of the system's (a publisher's own
/// authority; the tests' self-signed server).
inline constexpr const char* CA_FILE_VARIABLE = "ORVA_UPDATE_CA_FILE";
inline constexpr const char* URL_KEY = "update_url";

inline constexpr const char* HTTPS_ONLY =
    "Adresse refusée : les mises à jour ne se téléchargent qu'en https:// (certificat vérifié).";

struct UpdateServer {
    /// "https://host[:port][/path]" without trailing "/"; empty when updates are off.
    std::string url;
    /// Set by the environment variable: the page cannot change it.
    bool from_environment = false;

    bool enabled() const { return !url.empty(); }
};

UpdateServer update_server();

/// The authorities' file named by `ORVA_UPDATE_CA_FILE`; empty for the system's.
std::filesystem::path ca_file();

/// The address trimmed and without trailing "/", when it is an "https://" address with a host; nothing otherwise.
std::optional<std::string> https_address(std::string_view text);

/// Stores the address; a blank one switches updates off. Refuses an address that is not "https://" with a host
/// (HTTPS_ONLY), and a failed write.
core::Outcome<> save_update_server(std::string_view value);

} // namespace update_settings
