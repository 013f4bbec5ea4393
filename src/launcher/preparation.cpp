#include "launcher/preparation.h"

#include <cstdlib>
#include <ctime>

#include "core/config.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"
#include "platform/platform.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

void create_data_dirs(const fs::path& data_dir)
{
    fs::create_directories(data_dir);
    fs::create_directories(data_dir / "backups");
    fs::create_directories(data_dir / "logs");
}

/// Fixes the server's data directory, database and key, whatever the real environment or "orva.env" say.
void set_server_environment(const fs::path& data_dir)
{
    setenv("ORVA_DATA_DIR", data_dir.c_str(), 1);
    setenv("ORVA_DB_PATH", (data_dir / "orva.db").c_str(), 1);
    setenv("ORVA_SECRET_KEY", core::read_or_create_secret_key(data_dir).c_str(), 1);
    // The local server speaks plain HTTP: a Secure cookie would never come back.
    unsetenv("ORVA_SECURE_COOKIES");
}

std::string_view without_byte_order_mark(std::string_view content)
{
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (content.starts_with(BOM))
        content.remove_prefix(BOM.size());
    return content;
}

} // namespace

fs::path day_log_file(const fs::path& data_dir, std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char name[32];
    std::strftime(name, sizeof(name), "orva_%Y%m%d.log", &local);
    return data_dir / "logs" / name;
}

std::vector<EnvSetting> parse_env_file(std::string_view content)
{
    // Editors on Windows may start the file with a byte order mark, which would otherwise stick to the first name.
    content = without_byte_order_mark(content);
    std::vector<EnvSetting> settings;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string line = core::trim(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos)
            continue;
        std::string name = core::trim(std::string_view(line).substr(0, equals));
        if (name.empty())
            continue;  // No variable can have an empty name.
        settings.push_back({std::move(name), core::trim(std::string_view(line).substr(equals + 1))});
    }
    return settings;
}

bool load_env_file(const fs::path& file)
{
    if (!fs::is_regular_file(file))
        return false;
    core::logger("orva.launcher")->info("Chargement de orva.env personnalisé");
    for (const EnvSetting& setting : parse_env_file(core::read_file(file).value_or("")))
        setenv(setting.name.c_str(), setting.value.c_str(), 0);  // 0: what is already set stays as it is.
    return true;
}

Preparation prepare()
{
    Preparation preparation;
    preparation.install_dir = core::executable_dir();
    preparation.data_dir = platform::get_data_dir();
    create_data_dirs(preparation.data_dir);
    preparation.log_file = day_log_file(preparation.data_dir, std::chrono::system_clock::now());
    // Before the log opens: a closed standard descriptor would otherwise be taken by the log's own file.
    platform::attach_missing_standard_streams(preparation.log_file);
    core::log_to_file(preparation.log_file);
    core::logger("orva.launcher")
        ->info("Programme non empaqueté : dossier de travail inchangé ({})", fs::current_path().string());
    set_server_environment(preparation.data_dir);
    load_env_file(preparation.data_dir / "orva.env");
    return preparation;
}

} // namespace launcher
