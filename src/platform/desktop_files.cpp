#include "platform/desktop_files.h"

#include <fstream>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path windows_data_dir(const std::optional<fs::path>& local_app_data, const fs::path& home)
{
    const fs::path root = local_app_data && !local_app_data->empty() ? *local_app_data : home / "AppData" / "Local";
    return root / "ORVA Rivovod";
}

fs::path unix_data_dir(const fs::path& home)
{
    return home / ".orva-atelier";
}

fs::path error_file(const fs::path& home)
{
    return home / "Desktop" / "ORVA_ERREUR.txt";
}

bool write_error_file(const fs::path& home, std::string_view text)
{
    const fs::path file = error_file(home);
    std::error_code error;
    // A home folder without a desktop (a server session) would otherwise lose the only report of the failure.
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

} // namespace platform
