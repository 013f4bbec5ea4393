#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

/// Start-up settings of the server process, read once from the environment when the process starts.
struct Config {
    std::filesystem::path data_dir;
    std::filesystem::path db_path;
    std::string db_url;
    /// The "web" folder of the installation: templates, static assets and the English table.
    std::filesystem::path web_dir;
    std::filesystem::path static_dir;
    std::filesystem::path templates_dir;
    std::string secret_key;
    std::string session_cookie_name = "orva_session";
    int session_lifetime_hours = 12;
    bool secure_cookies = false;
    bool debug = false;
    std::optional<std::string> initial_admin_password;
    std::string company_name = "ORVA TECHNOLOGIE";
    std::string company_city = "Abidjan";
    std::string currency = "FCFA";
    std::string core_url;
    bool core_enabled = false;
    double core_http_timeout = 8.0;
    std::filesystem::path core_identity_file;
    /// Request worker threads (`ORVA_WORKERS`).
    int workers = 16;

    int session_lifetime_seconds() const { return session_lifetime_hours * 3600; }
};

/// The value of an environment variable, nothing when unset.
std::optional<std::string> env(const char* name);
/// The value of an environment variable, nothing when unset or empty.
std::optional<std::string> env_non_empty(const char* name);
/// True when the variable's value, lower-cased, is exactly "1", "true" or "yes".
bool env_flag(const char* name);

/// The user's home folder ($HOME, else the password database).
std::filesystem::path home_dir();
/// The folder that holds the running executable.
std::filesystem::path executable_dir();

/// The data directory rule: `ORVA_DATA_DIR`, else ".orva_technologie" in the user's folder; created if missing,
/// and made owner-only (700).
std::filesystem::path resolve_data_dir();

/// A shorter secret key is used, with a warning in the log: it signs every session.
inline constexpr std::size_t MIN_SECRET_KEY_LENGTH = 32;

/// The secret key file rule: reads ".secret_key" of the folder (a file readable by other accounts is made
/// owner-only, with a warning), or creates it in one step (64 hex characters, owner-only). Throws
/// std::runtime_error naming the file when it is empty, blank, unreadable or not a file, or cannot be written:
/// an empty key would let anybody forge a session.
std::string read_or_create_secret_key(const std::filesystem::path& data_dir);

/// Reads every start-up setting from the environment, creating the data directory, the database file and the key
/// file as needed, all owner-only. Throws std::runtime_error with a clear message when a setting cannot be used (a
/// non-numeric time-out, an unusable secret key).
Config load_config(const std::filesystem::path& web_dir = executable_dir() / "web");

/// The configuration of this process. Installed once at start-up, before the database opens.
const Config& config();
void install_config(Config value);

} // namespace core
