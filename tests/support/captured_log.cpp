/*
 * Attaches a ring-buffer sink to one named logger for the object's lifetime, so a test can read
 * back what was logged there, either line by line or as one string.
 */
#include "support/captured_log.h"

#include <algorithm>
#include <string>

#include "core/logging.h"

namespace support {

// The ring buffer keeps only the latest 500 formatted messages and drops older ones, so a long run
// yields at most 500 lines.
CapturedLog::CapturedLog(std::string_view logger_name, const std::string& pattern)
    : m_logger(core::logger(logger_name)), m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(500))
{
    m_sink->set_pattern(pattern);
    m_logger->sinks().push_back(m_sink);
}

// Removes its own sink whatever else was added since.
CapturedLog::~CapturedLog()
{
    std::erase(m_logger->sinks(), m_sink);
}

std::vector<std::string> CapturedLog::lines() const
{
    std::vector<std::string> lines = m_sink->last_formatted();
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
    return lines;
}

std::string CapturedLog::text() const
{
    std::string all;
    for (const std::string& line : m_sink->last_formatted())
        all += line;
    return all;
}

bool CapturedLog::contains(std::string_view text) const
{
    // Each line is searched on its own, so a text that spans two logged lines is not found.
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace support
