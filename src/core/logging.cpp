#include "core/logging.h"

#include <mutex>
#include <string>
#include <system_error>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/files.h"

namespace core {

namespace {

// spdlog names its levels in lower case ("warning", "info"); the log format uses the upper-case names.
class LevelName final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        const std::string_view name = level_name(message.level);
        dest.append(name.data(), name.data() + name.size());
    }

    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }

private:
    static std::string_view level_name(spdlog::level::level_enum level)
    {
        switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARNING";
        case spdlog::level::err: return "ERROR";
        default: return "CRITICAL";
        }
    }
};

std::unique_ptr<spdlog::formatter> line_format()
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelName>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e [%*] %n: %v");
    return formatter;
}

struct Sinks {
    std::shared_ptr<spdlog::sinks::dist_sink_mt> all = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::sinks::sink> standard_error;
    std::mutex mutex;
};

Sinks& sinks()
{
    static Sinks instance;
    return instance;
}

} // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view name)
{
    const std::string key(name);
    std::lock_guard lock(sinks().mutex);
    if (auto existing = spdlog::get(key))
        return existing;
    auto created = std::make_shared<spdlog::logger>(key, sinks().all);
    created->set_level(spdlog::level::info);
    created->flush_on(spdlog::level::info);
    spdlog::register_logger(created);
    return created;
}

void log_to_stderr()
{
    std::lock_guard lock(sinks().mutex);
    if (sinks().standard_error)
        return;
    sinks().standard_error = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sinks().standard_error->set_formatter(line_format());
    sinks().all->add_sink(sinks().standard_error);
}

void log_to_file(const std::filesystem::path& file)
{
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false);
    sink->set_formatter(line_format());
    {
        std::lock_guard lock(sinks().mutex);
        sinks().all->add_sink(sink);
    }
    // The log names accounts and records: it is the owner's alone, like the data directory that holds it.
    try {
        restrict_to_owner(file);
    } catch (const std::filesystem::filesystem_error& e) {
        logger("orva")->warn("Droits du journal {} impossibles à réserver au propriétaire : {}", file.string(),
            e.code().message());
    }
}

} // namespace core
