#include "core/config.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"

namespace core {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> env_non_empty(const char* name)
{
    std::optional<std::string> value = env(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

bool env_flag(const char* name)
{
    const std::string value = to_lower_ascii(env(name).value_or(""));
    return value == "1" || value == "true" || value == "yes";
}

fs::path home_dir()
{
    if (const auto home = env_non_empty("HOME"))
        return *home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return fs::current_path();
}

fs::path executable_dir()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : exe.parent_path();
}

namespace {

constexpr const char* LOGGER = "orva";

/// Takes away the rights of other accounts on a file or folder of the data directory. A file system that keeps no
/// permissions, or a file of another owner, must not stop the start: that is only logged.
void keep_private(const fs::path& path)
{
    try {
        if (fs::is_directory(path))
            make_private_dir(path);
        else
            restrict_to_owner(path);
    } catch (const fs::filesystem_error& e) {
        logger(LOGGER)->warn("Droits de {} impossibles à réserver au propriétaire : {}", path.string(),
            e.code().message());
    }
}

/// SQLite creates a missing database with the default rights and gives its journal files the rights of the
/// database: an empty file made owner-only beforehand (an empty file is an empty database to SQLite) keeps them
/// all private. A failure here is left to the database layer, which reports it when it opens the file.
void create_private_database(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0)
        ::close(descriptor);
}

/// The database holds every client's personal data and the settings files hold the providers' keys: the files of
/// the data directory (a folder that is already owner-only) are the owner's alone. Files made by an older version
/// are brought there too.
void keep_data_private(const Config& c)
{
    create_private_database(c.db_path);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (const fs::path file = c.db_path.string() + suffix; fs::exists(file))
            keep_private(file);
    std::error_code error;
    for (const fs::path& folder : {c.data_dir, c.data_dir / "logs"})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file(error))
                keep_private(entry.path());
}

std::string new_secret_key()
{
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("Impossible d'obtenir des octets aléatoires pour la clé secrète");
    return to_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

double parse_core_timeout()
{
    const auto text = env("ORVA_CORE_TIMEOUT");
    if (!text)
        return 8.0;
    const auto value = parse_double(trim(*text));
    if (!value)
        throw std::runtime_error("ORVA_CORE_TIMEOUT doit être un nombre de secondes (valeur reçue : '" + *text + "')");
    return *value;
}

int parse_workers()
{
    const auto text = env_non_empty("ORVA_WORKERS");
    if (!text)
        return 16;
    const auto value = parse_int(trim(*text));
    if (!value || *value < 1 || *value > 256)
        throw std::runtime_error("ORVA_WORKERS doit être un entier entre 1 et 256 (valeur reçue : '" + *text + "')");
    return static_cast<int>(*value);
}

std::string strip_trailing_slashes(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

// Replacing the key ends every session and invalidates what it signed or encrypted: the messages say so, because
// deleting the file is the way out when the original is lost.
std::runtime_error unusable_key_file(const fs::path& file, const std::string& problem)
{
    return std::runtime_error("La clé secrète " + file.string() + " " + problem +
        ". Remettez le fichier d'origine, ou supprimez-le pour qu'une nouvelle clé soit créée (les sessions "
        "ouvertes, les liens de suivi envoyés et les sauvegardes chiffrées avec l'ancienne clé ne seront plus "
        "valables).");
}

std::string read_key_file(const fs::path& file, const fs::file_status& status)
{
    if (!fs::is_regular_file(status))
        throw unusable_key_file(file, "n'est pas un fichier");
    if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        logger(LOGGER)->warn("Clé secrète {} lisible par d'autres comptes : droits ramenés au seul propriétaire (600)",
            file.string());
        keep_private(file);
    }
    const std::optional<std::string> content = read_file(file);
    if (!content)
        throw unusable_key_file(file, std::string("est illisible (") + std::strerror(errno) + ")");
    std::string key = trim(*content);
    if (key.empty())
        throw unusable_key_file(file, "est vide");
    return key;
}

/// The key of ORVA_SECRET_KEY when it is set and non-empty, else the key file's.
std::string secret_key(const fs::path& data_dir)
{
    const std::optional<std::string> given = env_non_empty("ORVA_SECRET_KEY");
    if (!given)
        return read_or_create_secret_key(data_dir);
    if (trim(*given).empty())
        throw std::runtime_error("ORVA_SECRET_KEY ne contient que des blancs : donnez une vraie clé (32 caractères "
                                 "au moins) ou retirez la variable pour utiliser le fichier .secret_key du dossier "
                                 "de données.");
    return *given;
}

void warn_if_short(const std::string& key)
{
    const std::size_t length = utf8_length(key);
    if (length < MIN_SECRET_KEY_LENGTH)
        logger(LOGGER)->warn(
            "Clé secrète courte ({} caractères) : {} au moins sont conseillés pour signer les sessions", length,
            MIN_SECRET_KEY_LENGTH);
}

} // namespace

fs::path resolve_data_dir()
{
    fs::path dir;
    if (const auto given = env_non_empty("ORVA_DATA_DIR"))
        dir = *given;
    else
        dir = home_dir() / ".orva_technologie";
    fs::create_directories(dir);
    keep_private(dir);
    return dir;
}

std::string read_or_create_secret_key(const fs::path& data_dir)
{
    const fs::path file = data_dir / ".secret_key";
    std::error_code ignored;
    if (const fs::file_status status = fs::status(file, ignored); fs::exists(status))
        return read_key_file(file, status);
    const std::string key = new_secret_key();
    try {
        write_private_file(file, key);
    } catch (const std::system_error& e) {
        throw std::runtime_error("Impossible d'écrire la clé secrète dans " + file.string() + " : " +
            e.code().message());
    }
    return key;
}

Config load_config(const fs::path& web_dir)
{
    Config c;
    c.core_http_timeout = parse_core_timeout();
    c.workers = parse_workers();
    c.data_dir = resolve_data_dir();
    c.db_path = env("ORVA_DB_PATH").value_or((c.data_dir / "orva.db").string());
    c.db_url = "sqlite:///" + c.db_path.string();
    c.web_dir = web_dir;
    c.static_dir = web_dir / "static";
    c.templates_dir = web_dir / "templates";
    c.secret_key = secret_key(c.data_dir);
    warn_if_short(c.secret_key);
    keep_data_private(c);
    c.secure_cookies = env_flag("ORVA_SECURE_COOKIES");
    c.debug = env_flag("ORVA_DEBUG");
    c.initial_admin_password = env_non_empty("ORVA_ADMIN_PASSWORD");
    c.company_name = env("ORVA_COMPANY").value_or("ORVA TECHNOLOGIE");
    c.company_city = env("ORVA_CITY").value_or("Abidjan");
    c.currency = env("ORVA_CURRENCY").value_or("FCFA");
    c.core_url = strip_trailing_slashes(env("ORVA_CORE_URL").value_or(""));
    c.core_enabled = !c.core_url.empty();
    c.core_identity_file = c.data_dir / ".core_identity.json";
    return c;
}

namespace {

std::unique_ptr<Config>& installed()
{
    static std::unique_ptr<Config> value;
    return value;
}

} // namespace

const Config& config()
{
    if (!installed())
        throw std::logic_error("configuration not installed");
    return *installed();
}

void install_config(Config value)
{
    installed() = std::make_unique<Config>(std::move(value));
}

} // namespace core
