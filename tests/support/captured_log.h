#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace support {

/// Copies the lines of one logger while alive, formatted with the pattern (the message alone by default). Declare
/// it before a server whose lines it reads, so it outlives it.
class CapturedLog {
public:
    explicit CapturedLog(std::string_view logger_name, const std::string& pattern = "%v");
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    /// The lines logged so far, oldest first, without their line ends.
    std::vector<std::string> lines() const;
    /// Everything logged so far, line ends included.
    std::string text() const;
    /// One of the lines holds that text.
    bool contains(std::string_view text) const;

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

} // namespace support
