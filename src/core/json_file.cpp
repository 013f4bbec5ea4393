#include "core/json_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/logging.h"

namespace core {

namespace fs = std::filesystem;

nlohmann::ordered_json read_json_object(const fs::path& file, std::string_view logger_name)
{
    std::error_code error;
    if (!fs::exists(file, error))
        return nlohmann::ordered_json::object();
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error(std::strerror(errno));
        std::ostringstream content;
        content << in.rdbuf();
        nlohmann::ordered_json value = nlohmann::ordered_json::parse(content.str());
        if (!value.is_object())
            throw std::runtime_error("le contenu n'est pas un objet JSON");
        return value;
    } catch (const std::exception& e) {
        logger(logger_name)->warn("{} illisible : {}", file.filename().string(), e.what());
        return nlohmann::ordered_json::object();
    }
}

void write_json_object(const fs::path& file, const nlohmann::ordered_json& value)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::system_error(errno, std::generic_category());
    out << value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out.close();
    if (!out)
        throw std::system_error(errno, std::generic_category());
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
}

} // namespace core
