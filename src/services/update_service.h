#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/outcome.h"

// Software updates. A running installation cannot replace its own program files, so nothing is ever installed
// here: once a day the program reads the publisher's manifest ("/version.json" on the update server of
// `update_settings`), tells the administrator of a newer version, downloads the installer for this operating
// system into the "updates" folder of the data directory (only over HTTPS, bounded in size, checked against the
// manifest's SHA-256 before it takes its name), and hands it to the browser; the administrator runs it by hand.
// What was learned and downloaded is kept in "updates/state.json". Nothing here throws for a network failure: a
// failed check is recorded in the state file and shown by the page.
namespace update_service {

inline constexpr const char* UPDATE_DIR = "updates";
inline constexpr const char* STATE_FILE = "state.json";
inline constexpr const char* MANIFEST_PATH = "/version.json";
inline constexpr std::chrono::milliseconds CHECK_TIMEOUT{5000};
/// A download fails after this long without a byte. It is not a bound on the whole transfer: an installer of a
/// hundred megabytes takes longer than that on a shop's connection.
inline constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{30};
/// The whole transfer's bound, for a connection that trickles on without ever stalling.
inline constexpr std::chrono::hours DOWNLOAD_TIMEOUT{6};
/// No installer is larger, whatever the manifest announces: the data directory's disk also holds the database.
inline constexpr std::uint64_t MAX_INSTALLER_BYTES = 1024ULL * 1024 * 1024;

inline constexpr const char* UPDATES_OFF =
    "Les mises à jour sont désactivées : aucun serveur de mises à jour n'est configuré.";
inline constexpr const char* NO_UPDATE = "Aucune mise à jour disponible";

/// The operating system's name as the manifest's "downloads" keys it: "Windows", "Darwin", "Linux".
std::string_view platform_name();

/// "x.y.z": white space trimmed, the first three parts read as integers and padded with zeros ("2.4" is 2.4.0);
/// a part that is not an integer ("0-beta") makes the whole version 0.0.0.
struct Version {
    long long major = 0;
    long long minor = 0;
    long long patch = 0;

    auto operator<=>(const Version&) const = default;
};
Version parse_version(std::string_view text);
bool version_gt(std::string_view left, std::string_view right);
bool version_eq(std::string_view left, std::string_view right);

/// A manifest as the pages show it. Read from an available update, it is flattened for this operating system: the
/// "url", "sha256" and "size" of its "downloads" entry, or the top-level ones of older manifests.
struct UpdateInfo {
    std::string version;  // as the manifest writes it; empty when it has none
    std::string url;
    std::string sha256;
    /// The announced size in bytes; nothing when absent or not a whole number (it serves for progress and as the
    /// download's bound, never to refuse a manifest).
    std::optional<std::uint64_t> size;
    // Passed to the page as they are, as text: a list of notes becomes lines.
    std::string released;
    std::string channel;
    std::string min_from;
    std::string notes;
    bool mandatory = false;
};

/// The installer of the last successful download.
struct DownloadedInstaller {
    std::string filename;
    std::string version;
    std::string sha256;  // as computed
    std::uint64_t size_bytes = 0;
    std::string url;
    std::string downloaded_at;  // UTC, "YYYY-MM-DD HH:MM:SS"
};

/// What the page shows.
struct UpdateState {
    std::string current_version;
    std::optional<std::string> remote_version;
    /// The available update, flattened; nothing when the last manifest is not newer.
    std::optional<UpdateInfo> update;
    std::optional<std::string> last_check;  // UTC, "YYYY-MM-DD HH:MM:SS"
    bool last_check_ok = false;
    std::optional<std::string> last_check_err;
    std::optional<DownloadedInstaller> downloaded;
    std::string platform;
};

/// "updates" in the data directory.
std::filesystem::path update_dir();
/// Creates the update folder, owner-only (start-up).
void prepare_update_dir();

/// Reads the manifest now and records the check in the state file. Refuses with UPDATES_OFF when no update server
/// is set, without a network call and without a record; with the failure's text (network, certificate, status, not
/// a JSON object, an address other than https://) otherwise.
core::Outcome<UpdateInfo> check_remote(std::chrono::milliseconds timeout = CHECK_TIMEOUT);

/// The last manifest received, flattened for this system, when its version is newer than this program's; reads the
/// state file only.
std::optional<UpdateInfo> update_available();

UpdateState get_state();

/// The refusal that a download would meet before asking for a byte (the first ones of download_update), so that
/// a page can give it at once; nothing when the download can begin.
std::optional<std::string> refusal_before_download(const std::optional<std::string>& expected_sha256 = std::nullopt);

/// Bytes received so far, and the manifest's announced size when it gives one.
using ProgressCallback = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

/// Downloads the available update's installer into the update folder and answers its path. The bytes go to a
/// temporary file that takes the installer's name only once its SHA-256 matches; any failure removes it. Refuses
/// with UPDATES_OFF, NO_UPDATE, "Manifeste sans URL de téléchargement", "Manifeste sans empreinte SHA-256 — refus
/// par sécurité", update_settings::HTTPS_ONLY for an address other than https://, an announced size above
/// MAX_INSTALLER_BYTES, "Téléchargement échoué : {error}" (network, more bytes than announced, disk, a stop asked
/// through `stop`) and the SHA-256 mismatch. The progress callback's own failures are ignored.
core::Outcome<std::filesystem::path> download_update(const std::optional<std::string>& expected_sha256 = std::nullopt,
    const ProgressCallback& progress = {}, std::stop_token stop = {});

/// The downloaded installer when it is still on disk.
std::optional<std::filesystem::path> get_downloaded_path();
/// Deletes the downloaded installer (a missing file is no error) and forgets it.
void clear_downloaded();

/// The installer's file name from its URL: the last segment, reduced to ASCII letters, digits, ".", "_" and "-";
/// "orva-{version}.bin" (the version reduced alike) when nothing but dots remains or the name would be the state
/// file's.
std::string download_file_name(std::string_view url, std::string_view version);

/// A size in megabytes of 1 048 576 bytes with one decimal ("12.5"), as the messages and the pages write it.
std::string size_in_mb(std::uint64_t bytes);

/// The scheduler's daily check, and the one of start-up: a failure is logged at debug level only.
void run_check_job();

} // namespace update_service
