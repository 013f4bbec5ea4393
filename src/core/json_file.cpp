#include "core/json_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/files.h"
#include "core/logging.h"

namespace core {

namespace fs = std::filesystem;

nlohmann::ordered_json read_json_object(const fs::path& file, std::string_view logger_name)
{
    std::error_code error;
    if (!fs::exists(file, error))
        return nlohmann::ordered_json::object();
    try {
        const std::optional<std::string> content = read_file(file);
        if (!content)
            throw std::runtime_error(std::strerror(errno));
        nlohmann::ordered_json value = nlohmann::ordered_json::parse(*content);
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
    write_private_file(file, value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace core
