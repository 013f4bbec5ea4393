#include "core/config.h"

#include <openssl/rand.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/files.h"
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

fs::path resolve_data_dir()
{
    fs::path dir;
    if (const auto given = env_non_empty("ORVA_DATA_DIR"))
        dir = *given;
    else
        dir = home_dir() / ".orva_technologie";
    fs::create_directories(dir);
    return dir;
}

namespace {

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

} // namespace

std::string read_or_create_secret_key(const fs::path& data_dir)
{
    const fs::path file = data_dir / ".secret_key";
    if (fs::exists(file))
        return trim(read_file(file).value_or(""));
    const std::string key = new_secret_key();
    try {
        write_private_file(file, key);
    } catch (const std::system_error&) {
        throw std::runtime_error("Impossible d'écrire la clé secrète dans " + file.string());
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
    c.secret_key = env_non_empty("ORVA_SECRET_KEY").value_or("");
    if (c.secret_key.empty())
        c.secret_key = read_or_create_secret_key(c.data_dir);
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
