/*
 * Reads the general settings from a JSON file in the data directory and writes them back. The
 * file's values are cached behind a stamp of its path, existence, modification time and size, so
 * the file is parsed again only after a save or a change on disk. get_settings merges each key by
 * precedence: the environment variable, then the file, then a fixed fallback. save_settings reads
 * the file afresh and checks and normalizes each given value. It returns a refusal before writing
 * anything when one fails, otherwise writes the whole object back, and then drops the cached stamp
 * so the next read goes to disk.
 */
#include "core/app_settings.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/config.h"
#include "core/countries.h"
#include "core/json_file.h"
#include "core/logging.h"
#include "core/text.h"

namespace core {

namespace {

namespace fs = std::filesystem;

constexpr const char* LOGGER = "orva.settings";

/// The file's values of the keys, empty where the file has none.
struct FileValues {
    std::string default_country_code;
    std::string default_currency;
    std::string default_country;
    std::string public_url;
};

// A key that is missing or holds anything but a string reads as empty, so the fallback chain in
// get_settings treats it like an absent key.
std::string file_text(const nlohmann::ordered_json& file, const char* key)
{
    const auto it = file.find(key);
    if (it == file.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

FileValues read_values(const fs::path& file)
{
    // Only these four keys are taken from the parsed object; any other key is ignored here but
    // kept by save_settings, which reads the file again itself.
    const nlohmann::ordered_json content = read_json_object(file, LOGGER);
    return FileValues{.default_country_code = file_text(content, "default_country_code"),
        .default_currency = file_text(content, "default_currency"),
        .default_country = file_text(content, "default_country"),
        .public_url = file_text(content, "public_url")};
}

/// What tells a changed file: a file's path, whether it exists, its modification time and its size.
struct FileStamp {
    fs::path file;
    bool exists = false;
    fs::file_time_type modified{};
    std::uintmax_t size = 0;

    bool operator==(const FileStamp&) const = default;
};

// When the modification time cannot be read, as for a missing file, the stamp keeps exists false
// and size zero. A file whose size cannot be read also counts as missing. Two such stamps of the
// same path compare equal, so while the file stays missing the values cached at the first call are
// reused.
FileStamp stamp_of(const fs::path& file)
{
    std::error_code error;
    FileStamp stamp{.file = file};
    stamp.modified = fs::last_write_time(file, error);
    if (error)
        return stamp;
    stamp.size = fs::file_size(file, error);
    stamp.exists = !error;
    return stamp;
}

// Every page shows the default currency: the file is read again only when saved here or changed on disk (another
// modification time or size), not at every page. The stamp is taken before the read, so a change during the read
// is seen at the next call.
class CachedFile {
public:
    FileValues values(const fs::path& file)
    {
        // Taken outside the lock, so concurrent callers can stat the file in parallel; only the
        // read and the cache update are serialized.
        const FileStamp now = stamp_of(file);
        const std::lock_guard lock(m_mutex);
        // The first call has no stamp and always reads; later calls read again when any field of
        // the stamp differs.
        if (!m_stamp || *m_stamp != now) {
            m_values = read_values(file);
            m_stamp = now;
        }
        // Copied out under the lock, so a caller never sees a set that another thread is halfway
        // through replacing.
        return m_values;
    }

    // Dropping the stamp forces the next values() call to read, even when a save leaves the same
    // modification time and size.
    void forget()
    {
        const std::lock_guard lock(m_mutex);
        m_stamp.reset();
    }

private:
    std::mutex m_mutex;
    std::optional<FileStamp> m_stamp;
    FileValues m_values;
};

CachedFile& cached_file()
{
    // A function-local static, built once on first use; its mutex serializes all callers.
    static CachedFile cache;
    return cache;
}

// An environment variable set to an empty string counts as unset, because env_non_empty returns
// nothing for it. Example: with the variable unset and an empty file value, the fallback wins.
std::string first_non_empty(const char* env_name, const std::string& from_file, const std::string& fallback)
{
    if (auto from_env = env_non_empty(env_name))
        return *from_env;
    return from_file.empty() ? fallback : from_file;
}

/// Characters that cannot stand in an address printed under a QR code, or that would change what "/r/{token}"
/// appended to it means.
bool breaks_address(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Control characters, space and every byte from DEL upward are refused, which also refuses any
    // non-ASCII host; the listed punctuation includes the query and fragment marks.
    return byte <= 0x20 || byte >= 0x7f || std::string_view("\"<>\\^`{|}?#").find(c) != std::string_view::npos;
}

/// The address as stored: trimmed, without trailing "/"; empty stays empty (the request's own address then
/// applies); nothing for an address that is not http(s) with a host.
std::optional<std::string> normalize_public_url(std::string_view typed)
{
    std::string address = trim(typed);
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    if (address.empty())
        return address;
    const std::size_t scheme_end = address.find("://");
    // Without "://", substr(0, npos) takes the whole text; the npos test below refuses it either
    // way.
    const std::string scheme = to_lower_ascii(address.substr(0, scheme_end));
    if (scheme_end == std::string::npos || (scheme != "http" && scheme != "https"))
        return std::nullopt;
    const std::string_view rest = std::string_view(address).substr(scheme_end + 3);
    if (rest.empty() || rest.front() == '/' || rest.find('@') != std::string_view::npos ||
        std::any_of(rest.begin(), rest.end(), breaks_address))
        return std::nullopt;
    return scheme + "://" + std::string(rest);
}

std::string currency_fallback()
{
    const std::string& currency = config().currency;
    // load_config already defaults the currency when the variable is unset; this covers a variable
    // set to an empty string.
    return currency.empty() ? "FCFA" : currency;
}

} // namespace

std::filesystem::path settings_file()
{
    return config().data_dir / "app_settings.json";
}

GeneralSettings get_settings()
{
    // Every getter below calls get_settings whole, so each pays one stat of the file and four
    // environment lookups.
    const FileValues file = cached_file().values(settings_file());
    return GeneralSettings{
        .default_country_code = first_non_empty("ORVA_DEFAULT_COUNTRY_CODE", file.default_country_code, "+225"),
        .default_currency = first_non_empty("ORVA_DEFAULT_CURRENCY", file.default_currency, currency_fallback()),
        .default_country = first_non_empty("ORVA_DEFAULT_COUNTRY", file.default_country, "CI"),
        .public_url = first_non_empty("ORVA_PUBLIC_URL", file.public_url, ""),
    };
}

std::string get_default_country_code()
{
    return get_settings().default_country_code;
}

std::string get_default_currency()
{
    return get_settings().default_currency;
}

std::string get_default_country()
{
    return get_settings().default_country;
}

std::string get_public_url()
{
    return get_settings().public_url;
}

Outcome<> save_settings(const std::optional<std::string>& default_country_code,
    const std::optional<std::string>& default_currency, const std::optional<std::string>& default_country,
    const std::optional<std::string>& public_url)
{
    // Starts from the file on disk, not the cache, so keys this code does not handle are written
    // back unchanged.
    nlohmann::ordered_json content = read_json_object(settings_file(), LOGGER);
    if (default_country_code) {
        const auto prefix = normalize_phone_code(*default_country_code);
        if (!prefix)
            return refuse("Code pays invalide. Format attendu : '+225', '225' ou '00225'. Maximum 4 chiffres.");
        content["default_country_code"] = *prefix;
    }
    if (default_currency) {
        const std::string currency = trim(*default_currency);
        if (currency.empty())
            return refuse("La devise par défaut ne peut pas être vide.");
        if (!is_valid_currency(currency))
            logger(LOGGER)->info("Devise '{}' non listée dans CURRENCIES (acceptée)", currency);
        // Codes of at most four characters, counted in UTF-8 characters, are upper-cased ("fcfa"
        // becomes "FCFA"); longer names are kept as typed after trimming.
        content["default_currency"] = utf8_length(currency) <= 4 ? to_upper_utf8(currency) : currency;
    }
    if (default_country) {
        const std::string country = to_upper_utf8(trim(*default_country));
        // An empty country passes and is stored empty, so get_settings then falls back to "CI"
        // unless the environment gives one.
        if (!country.empty() && !is_valid_country(country))
            return refuse("Code pays ISO2 inconnu : '" + country + "'. Utilisez la liste déroulante.");
        content["default_country"] = country;
    }
    if (public_url) {
        const std::optional<std::string> address = normalize_public_url(*public_url);
        if (!address)
            return refuse("L'adresse publique doit commencer par http:// ou https:// suivi du nom de l'hôte, sans "
                          "espace, « ? » ni « # ».");
        content["public_url"] = *address;
    }
    try {
        write_json_object(settings_file(), content);
    } catch (const std::system_error& e) {
        // The cache is dropped on failure too, so the next read takes whatever the file then
        // holds.
        cached_file().forget();
        return refuse(std::string("Impossible d'écrire le fichier : ") + e.code().message());
    }
    cached_file().forget();
    return accept("Paramètres enregistrés");
}

} // namespace core
