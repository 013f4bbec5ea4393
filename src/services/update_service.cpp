/*
 * Checks an HTTPS server for a newer version, keeps what it learns in a JSON state file in the
 * update folder, and downloads and verifies the announced installer. check_remote fetches the
 * manifest and records the check; update_available and get_state read the last manifest back,
 * flattened to this platform's downloads entry, and offer it only when its version exceeds the
 * running one. download_update refuses early on settings or manifest problems, streams the
 * installer into a temporary file while hashing it, compares the digest, then renames the file
 * into place and records it, removing a recorded installer of another name.
 */
#include "services/update_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/config.h"
#include "core/files.h"
#include "core/json_file.h"
#include "core/logging.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/version.h"
#include "outside/http_client.h"
#include "services/backup_files.h"
#include "services/update_settings.h"

namespace update_service {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* LOGGER = "orva.updates";
// Longest check error, in UTF-8 characters, that the state file keeps.
constexpr std::size_t MAX_ERROR_LENGTH = 200;
// How many leading characters of each digest the mismatch message shows.
constexpr std::size_t HASH_PREFIX = 12;
// The download is written under this prefix beside its target, so an unfinished file never carries
// the installer's name.
constexpr const char* TEMPORARY_PREFIX = ".tmp_";
constexpr double BYTES_PER_MB = 1024.0 * 1024.0;

// ---- The state file. Each change reads, changes and rewrites it whole under one lock: the daily check and a
// download ending at the same moment must not lose each other's record.

std::mutex& state_mutex()
{
    // Serializes the changes made within this process; load_state's readers do not take it.
    static std::mutex mutex;
    return mutex;
}

fs::path state_file()
{
    return update_dir() / STATE_FILE;
}

json load_state()
{
    return core::read_json_object(state_file(), LOGGER);
}

template <class Change>
void change_state(Change change)
{
    // The change runs before the folder is prepared, and may remove installer files
    // (record_download, clear_downloaded) while the lock is held.
    const std::lock_guard lock(state_mutex());
    json state = load_state();
    change(state);
    prepare_update_dir();
    core::write_json_object(state_file(), state);
}

std::string now_text()
{
    // Floored to whole seconds, so the stored text has no fraction.
    return core::format_datetime_short(std::chrono::floor<std::chrono::seconds>(core::now_utc()));
}

// ---- Reading a manifest.

/// A member passed to the page as it is: text as written, a number or a boolean as JSON writes it, a list as
/// lines; empty when absent or null.
std::string text_of(const json& manifest, const char* key)
{
    const auto it = manifest.find(key);
    if (it == manifest.end() || it->is_null())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    // Anything else is kept as its JSON text: 3 gives "3", true gives "true", an object its JSON.
    if (!it->is_array())
        return it->dump();
    std::string lines;
    // A list becomes one line per item: ["fix a", 2] gives "fix a\n2".
    for (const json& item : *it)
        lines += (lines.empty() ? "" : "\n") + (item.is_string() ? item.get<std::string>() : item.dump());
    return lines;
}

/// A number of bytes: a whole, non-negative JSON number; nothing for anything else.
std::optional<std::uint64_t> bytes_of(const json& value)
{
    // Non-negative integers come here first; a negative integer is neither unsigned nor float and
    // is refused.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    // The negated test also rejects NaN, the bound keeps the cast within uint64_t's range, and the
    // floor test refuses 10.5 while accepting 1048576.0.
    if (!(number >= 0 && number < 1.8e19) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

json member_of(const json& object, const char* key)
{
    const auto it = object.find(key);
    // An absent member gives null, which the readers above treat like a missing value.
    return it == object.end() ? json() : *it;
}

bool flag_of(const json& object, const char* key)
{
    const json value = member_of(object, key);
    // Only JSON true counts: the string "true" or the number 1 gives false.
    return value.is_boolean() && value.get<bool>();
}

UpdateInfo info_of(const json& manifest)
{
    return UpdateInfo{.version = text_of(manifest, "version"),
        .url = text_of(manifest, "url"),
        .sha256 = text_of(manifest, "sha256"),
        .size = bytes_of(member_of(manifest, "size")),
        .released = text_of(manifest, "released"),
        .channel = text_of(manifest, "channel"),
        .min_from = text_of(manifest, "min_from"),
        .notes = text_of(manifest, "notes"),
        .mandatory = flag_of(manifest, "mandatory")};
}

/// The manifest with the "url", "sha256" and "size" of this system's "downloads" entry in place of the top-level
/// ones, when that entry has a URL; older manifests describe the Windows installer at the top level only.
json flattened(const json& manifest)
{
    const auto downloads = manifest.find("downloads");
    if (downloads == manifest.end() || !downloads->is_object())
        return manifest;
    // The platform name is the key: on Linux it reads downloads.Linux.
    const auto entry = downloads->find(std::string(platform_name()));
    if (entry == downloads->end() || !entry->is_object())
        return manifest;
    const auto url = entry->find("url");
    if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
        return manifest;
    json copy = manifest;
    // Only the entry's non-null members replace the top-level ones: an entry with a url but no
    // sha256 keeps the top-level hash.
    for (const char* key : {"url", "sha256", "size"})
        if (const auto value = entry->find(key); value != entry->end() && !value->is_null())
            copy[key] = *value;
    return copy;
}

std::string version_text(const json& manifest)
{
    const std::string version = text_of(manifest, "version");
    // A manifest without a version compares as 0.0.0.
    return version.empty() ? "0.0.0" : version;
}

/// The last manifest of the state, flattened, when it is newer than this program.
std::optional<UpdateInfo> available_in(const json& state)
{
    const json remote = member_of(state, "last_remote");
    // Strictly greater: a manifest of the running version is not offered.
    if (!remote.is_object() || !version_gt(version_text(remote), core::VERSION))
        return std::nullopt;
    return info_of(flattened(remote));
}

// ---- Checking.

outside::HttpSettings server_settings(const std::string& base_url, std::chrono::milliseconds timeout)
{
    return outside::HttpSettings{
        .base_url = base_url, .timeout = timeout, .ca_file = update_settings::ca_file(), .https_only = true};
}

/// The manifest, or the text of what went wrong.
core::Outcome<json> fetch_manifest(const update_settings::UpdateServer& server, std::chrono::milliseconds timeout)
{
    // Only an HTTPS address gives a base; anything else is refused before any connection.
    const std::optional<std::string> base = update_settings::https_address(server.url);
    if (!base)
        return core::refuse<json>(update_settings::HTTPS_ONLY);
    outside::HttpClient client(server_settings(*base, timeout));
    const outside::HttpResult answer = client.get(MANIFEST_PATH);
    if (!answer.ok())
        return core::refuse<json>(answer.problem());
    std::optional<json> manifest = answer.json();
    if (!manifest)
        return core::refuse<json>("manifeste illisible : le serveur n'a pas répondu en JSON");
    if (!manifest->is_object())
        return core::refuse<json>("manifeste illisible : un objet JSON est attendu");
    // Spelled out: core::accept takes a JSON value, which converts to text, for a message.
    return core::Outcome<json>{.ok = true, .object = std::move(*manifest)};
}

void record_check(const std::string& checked_at, const core::Outcome<json>& fetched)
{
    change_state([&](json& state) {
        // The time and success flag are written at every check, last_remote only on success, so a
        // failed check keeps the previous manifest and update_available still offers it.
        state["last_check"] = checked_at;
        state["last_check_ok"] = fetched.ok;
        if (fetched.ok)
            state["last_remote"] = *fetched.object;
        else
            state["last_check_err"] = core::utf8_prefix(fetched.message, MAX_ERROR_LENGTH);
    });
}

// ---- Downloading.

/// ASCII only: a name that any system's file dialog and any browser keep as it is.
bool is_file_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string file_name_characters(std::string_view text)
{
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), is_file_name_character);
    return kept;
}

/// The installer named in the state file, inside the update folder; nothing for a name that could lead elsewhere
/// (the state file is a file on disk that anything may have written).
std::optional<fs::path> installer_path(const std::string& filename)
{
    // Refuses an empty name, any character outside the allowed set, a name of dots only ("." or
    // "..") and the state file's own name, so the path stays directly inside update_dir and never
    // designates the state file.
    if (filename.empty() || filename != file_name_characters(filename) ||
        filename.find_first_not_of('.') == std::string::npos || filename == STATE_FILE)
        return std::nullopt;
    return update_dir() / filename;
}

std::optional<std::string> recorded_installer_name(const json& state)
{
    const auto downloaded = state.find("downloaded");
    if (downloaded == state.end() || !downloaded->is_object())
        return std::nullopt;
    const std::string name = text_of(*downloaded, "filename");
    return name.empty() ? std::nullopt : std::optional(name);
}

void remove_quietly(const fs::path& file)
{
    std::error_code error;
    fs::remove(file, error);
    if (error)
        core::logger(LOGGER)->warn("Suppression de {} impossible : {}", file.filename().string(), error.message());
}

struct Received {
    std::uint64_t size_bytes = 0;
    std::string sha256;
};

void report(const ProgressCallback& progress, std::uint64_t done, std::optional<std::uint64_t> total)
{
    if (!progress)
        return;
    // A std::exception from the page's callback is logged and ignored, so it does not abort the
    // transfer.
    try {
        progress(done, total);
    } catch (const std::exception& e) {
        core::logger(LOGGER)->debug("Suivi du téléchargement en échec (ignoré) : {}", e.what());
    }
}

std::string too_large_text(const UpdateInfo& update)
{
    return update.size ? "le fichier dépasse la taille annoncée par le manifeste (" + std::to_string(*update.size) +
                             " octets)"
                       : "le fichier dépasse 1 Go";
}

/// Streams the installer into the file while computing its SHA-256, stopping at the bound; what went wrong as
/// text.
core::Outcome<Received> receive(const UpdateInfo& update, const fs::path& file, const ProgressCallback& progress,
    std::stop_token stop)
{
    // Truncated: a temporary file left by an earlier attempt is overwritten.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return core::refuse<Received>("impossible de créer le fichier dans le dossier des mises à jour");
    // The bound is the announced size when below MAX_INSTALLER_BYTES: a manifest announcing 5 000
    // 000 bytes stops the transfer at the first block that would pass 5 000 000.
    const std::uint64_t limit = std::min(update.size.value_or(MAX_INSTALLER_BYTES), MAX_INSTALLER_BYTES);
    core::Sha256 digest;
    Received received;
    bool over_limit = false;
    // The same CA file and HTTPS-only rule as the manifest fetch, with the download's own
    // timeouts.
    outside::HttpSettings settings = server_settings("", DOWNLOAD_TIMEOUT);
    settings.stall_timeout = DOWNLOAD_STALL_TIMEOUT;
    const outside::HttpResult answer = outside::HttpClient(settings).download(core::trim(update.url),
        [&](std::string_view block) {
            // Tested before writing, so the file never holds more than the limit; a false answer
            // ends the transfer, as do a stop request and a failed write.
            over_limit = received.size_bytes + block.size() > limit;
            if (over_limit || stop.stop_requested() || !out.write(block.data(), static_cast<std::streamsize>(block.size())))
                return false;
            digest.update(block);
            received.size_bytes += block.size();
            report(progress, received.size_bytes, update.size);
            return true;
        });
    // Tested before the answer, so a transfer cut short by the bound reports the size rather than
    // the transfer's own failure.
    if (over_limit)
        return core::refuse<Received>(too_large_text(update));
    if (!answer.ok())
        return core::refuse<Received>(out ? answer.problem() : "écriture impossible dans le dossier des mises à jour");
    // Closing flushes, so a write failure that shows only then is still caught.
    out.close();
    if (!out)
        return core::refuse<Received>("écriture impossible dans le dossier des mises à jour");
    // Synced before download_verified renames it into place.
    backup_files::sync_file(file);
    received.sha256 = digest.hex();
    return core::accept(std::move(received));
}

std::string mismatch_text(const std::string& expected, const std::string& computed)
{
    return "Empreinte SHA-256 invalide. Attendu : " + core::utf8_prefix(expected, HASH_PREFIX) + "…, obtenu : " +
           core::utf8_prefix(computed, HASH_PREFIX) + "…. Téléchargement rejeté pour sécurité.";
}

/// Records the installer, and removes the one it replaces when that had another name: nothing else would.
void record_download(const DownloadedInstaller& installer)
{
    change_state([&](json& state) {
        const std::optional<std::string> previous = recorded_installer_name(state);
        // A previous installer of the same name has just been replaced by the rename, so removing
        // it would remove the new one.
        if (previous && *previous != installer.filename)
            if (const std::optional<fs::path> old = installer_path(*previous))
                remove_quietly(*old);
        // The whole "downloaded" record is replaced, not merged.
        state["downloaded"] = json{{"filename", installer.filename}, {"version", installer.version},
            {"sha256", installer.sha256}, {"size_bytes", installer.size_bytes}, {"url", installer.url},
            {"downloaded_at", installer.downloaded_at}};
    });
}

core::Outcome<fs::path> download_verified(const UpdateInfo& update, const std::string& expected,
    const ProgressCallback& progress, std::stop_token stop)
{
    // "unknown" also feeds the fallback file name: "orva-unknown.bin".
    const std::string version = update.version.empty() ? "unknown" : update.version;
    const std::string url = core::trim(update.url);
    const std::string name = download_file_name(url, version);
    prepare_update_dir();
    const fs::path target = update_dir() / name;
    // The temporary file sits beside the target in the same folder, so the rename stays within one
    // directory.
    const backup_files::ScopedFile temporary(update_dir() / (TEMPORARY_PREFIX + name));

    // Called at once: any std::exception from receive becomes a refusal, so received is an outcome
    // either way.
    core::Outcome<Received> received = [&] {
        try {
            return receive(update, temporary.path(), progress, stop);
        } catch (const std::exception& e) {  // the disk, the digest: the page shows why
            return core::refuse<Received>(e.what());
        }
    }();
    if (!received.ok)
        return core::refuse<fs::path>("Téléchargement échoué : " + received.message);
    // Compared case-insensitively: a manifest hash in capitals matches the lower-case hex
    // computed.
    if (core::to_lower_ascii(received.object->sha256) != core::to_lower_ascii(expected))
        return core::refuse<fs::path>(mismatch_text(expected, received.object->sha256));

    // The old target goes first so the rename can take its place; failing to remove it is only
    // logged.
    remove_quietly(target);
    backup_files::rename_durably(temporary.path(), target);
    // Recorded only after the rename, so the state names the installer once it is in place under
    // its final name.
    record_download(DownloadedInstaller{.filename = name, .version = version, .sha256 = received.object->sha256,
        .size_bytes = received.object->size_bytes, .url = url, .downloaded_at = now_text()});
    // 104 857 600 bytes log as 100.00 MB and show as "100.0" in the message.
    const double size_mb = static_cast<double>(received.object->size_bytes) / BYTES_PER_MB;
    core::logger(LOGGER)->info("Update v{} téléchargée et vérifiée : {} ({:.2f} MB)", version, name, size_mb);
    // Spelled out: core::accept takes a path, which converts to text, for a message.
    return core::Outcome<fs::path>{.ok = true,
        .message = "Téléchargé : " + name + " (" + size_in_mb(received.object->size_bytes) + " MB)",
        .object = target};
}

/// The hash the installer must have: the one given, else the manifest's.
std::string expected_hash(const std::optional<UpdateInfo>& update, const std::optional<std::string>& given)
{
    // A blank given hash falls back to the manifest's.
    if (given && !core::trim(*given).empty())
        return core::trim(*given);
    return update ? core::trim(update->sha256) : std::string();
}

std::optional<std::string> refusal_before_transfer(const std::optional<UpdateInfo>& update, const std::string& expected)
{
    // The first problem found is the answer: settings first, then the manifest, then the size.
    if (!update_settings::update_server().enabled())
        return UPDATES_OFF;
    if (!update)
        return NO_UPDATE;
    if (core::trim(update->url).empty())
        return "Manifeste sans URL de téléchargement";
    if (expected.empty())
        return "Manifeste sans empreinte SHA-256 — refus par sécurité";
    if (!update_settings::https_address(update->url))
        return update_settings::HTTPS_ONLY;
    // Only an announced size is checked here; an unannounced one is bounded during receive by
    // MAX_INSTALLER_BYTES.
    if (update->size && *update->size > MAX_INSTALLER_BYTES)
        return "Installateur trop volumineux : " + size_in_mb(*update->size) + " MB annoncés, 1024 MB au plus.";
    return std::nullopt;
}

std::optional<DownloadedInstaller> downloaded_of(const json& state)
{
    const auto it = state.find("downloaded");
    if (it == state.end() || !it->is_object())
        return std::nullopt;
    return DownloadedInstaller{.filename = text_of(*it, "filename"),
        .version = text_of(*it, "version"),
        .sha256 = text_of(*it, "sha256"),
        .size_bytes = bytes_of(member_of(*it, "size_bytes")).value_or(0),
        .url = text_of(*it, "url"),
        .downloaded_at = text_of(*it, "downloaded_at")};
}

} // namespace

std::string_view platform_name()
{
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#else
    return "Linux";
#endif
}

Version parse_version(std::string_view text)
{
    const std::string trimmed = core::trim(text);
    long long numbers[3] = {0, 0, 0};
    std::size_t start = 0;
    for (std::size_t part = 0; part < 3 && start <= trimmed.size(); ++part) {
        const std::size_t dot = std::min(trimmed.find('.', start), trimmed.size());
        const std::string_view digits = std::string_view(trimmed).substr(start, dot - start);
        const std::optional<long long> number = core::parse_int(digits);
        // The digit test refuses signs and blanks; a failed parse_int refuses the rest.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos || !number)
            return Version{};
        numbers[part] = *number;
        start = dot + 1;
    }
    return Version{numbers[0], numbers[1], numbers[2]};
}

bool version_gt(std::string_view left, std::string_view right)
{
    return parse_version(left) > parse_version(right);
}

bool version_eq(std::string_view left, std::string_view right)
{
    return parse_version(left) == parse_version(right);
}

fs::path update_dir()
{
    return core::config().data_dir / UPDATE_DIR;
}

void prepare_update_dir()
{
    core::make_private_dir(update_dir());
}

core::Outcome<UpdateInfo> check_remote(std::chrono::milliseconds timeout)
{
    const update_settings::UpdateServer server = update_settings::update_server();
    // A disabled server is refused without touching the state file.
    if (!server.enabled())
        return core::refuse<UpdateInfo>(UPDATES_OFF);
    // Taken before the fetch, so the record holds the check's start.
    const std::string checked_at = now_text();
    const core::Outcome<json> fetched = fetch_manifest(server, timeout);
    const auto log = core::logger(LOGGER);
    // A state file that cannot be written is only logged; the check's answer is still returned.
    try {
        record_check(checked_at, fetched);
    } catch (const std::exception& e) {
        log->warn("État des mises à jour non enregistré : {}", e.what());
    }
    if (!fetched.ok) {
        log->debug("Vérif update échouée : {}", fetched.message);
        return core::refuse<UpdateInfo>(fetched.message);
    }
    const std::string version = text_of(*fetched.object, "version");
    log->info("Vérif update : v{} distante détectée", version.empty() ? "?" : version);
    // Built from the manifest as fetched, not flattened; update_available flattens the stored one.
    return core::accept(info_of(*fetched.object));
}

std::optional<UpdateInfo> update_available()
{
    return available_in(load_state());
}

UpdateState get_state()
{
    const json state = load_state();
    UpdateState summary{.current_version = core::VERSION, .platform = std::string(platform_name())};
    // The remote version is reported even when it is not newer.
    if (const std::string version = text_of(member_of(state, "last_remote"), "version"); !version.empty())
        summary.remote_version = version;
    summary.update = available_in(state);
    if (const std::string checked = text_of(state, "last_check"); !checked.empty())
        summary.last_check = checked;
    summary.last_check_ok = flag_of(state, "last_check_ok");
    if (const std::string error = text_of(state, "last_check_err"); !error.empty())
        summary.last_check_err = error;
    summary.downloaded = downloaded_of(state);
    return summary;
}

std::optional<std::string> refusal_before_download(const std::optional<std::string>& expected_sha256)
{
    const std::optional<UpdateInfo> update = update_available();
    // The same checks as download_update, so the page can refuse before starting the background
    // task.
    return refusal_before_transfer(update, expected_hash(update, expected_sha256));
}

core::Outcome<fs::path> download_update(
    const std::optional<std::string>& expected_sha256, const ProgressCallback& progress, std::stop_token stop)
{
    // The state is read again here: a check recorded since refusal_before_download may have
    // changed the update.
    const std::optional<UpdateInfo> update = update_available();
    const std::string expected = expected_hash(update, expected_sha256);
    if (const std::optional<std::string> refusal = refusal_before_transfer(update, expected))
        return core::refuse<fs::path>(*refusal);
    return download_verified(*update, expected, progress, stop);
}

std::optional<fs::path> get_downloaded_path()
{
    const std::optional<std::string> name = recorded_installer_name(load_state());
    const std::optional<fs::path> file = name ? installer_path(*name) : std::nullopt;
    std::error_code error;
    // The recorded name must pass installer_path and designate an existing regular file; the
    // error_code form does not throw.
    if (!file || !fs::is_regular_file(*file, error))
        return std::nullopt;
    return file;
}

void clear_downloaded()
{
    change_state([](json& state) {
        const std::optional<std::string> name = recorded_installer_name(state);
        // The record is erased even when the file cannot be removed, which only logs a warning.
        state.erase("downloaded");
        if (const std::optional<fs::path> file = name ? installer_path(*name) : std::nullopt)
            remove_quietly(*file);
    });
}

std::string download_file_name(std::string_view url, std::string_view version)
{
    const std::size_t slash = url.rfind('/');
    // Only the last path segment is kept, stripped to allowed characters: ".../dl/Orva Setup
    // 2.1.exe" gives "OrvaSetup2.1.exe".
    const std::string name = file_name_characters(slash == std::string_view::npos ? url : url.substr(slash + 1));
    // An empty or dots-only name, or the state file's, falls back to the version: "2.1.0" gives
    // "orva-2.1.0.bin".
    if (name.find_first_not_of('.') == std::string::npos || name == STATE_FILE)
        return "orva-" + file_name_characters(version) + ".bin";
    return name;
}

std::string size_in_mb(std::uint64_t bytes)
{
    char text[32];
    // One decimal: 1 572 864 bytes give "1.5".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / BYTES_PER_MB);
    return text;
}

void run_check_job()
{
    try {
        // With its default timeout; a std::exception is logged at debug level and goes no further
        // up to the scheduler.
        check_remote();
    } catch (const std::exception& e) {
        core::logger("orva.scheduler")->debug("Vérif update : {}", e.what());
    }
}

} // namespace update_service
