#include "launcher/report.h"

#include <vector>

#include "core/exceptions.h"
#include "core/text.h"

namespace launcher {

void ServerError::record(std::string text)
{
    const std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

std::optional<std::string> ServerError::text() const
{
    const std::lock_guard lock(m_mutex);
    return m_text;
}

ExceptionReport describe_current_exception(std::string_view place)
{
    std::vector<std::string> lines;
    for (const core::ExceptionLink& link : core::current_exception_chain())
        lines.push_back(link.type + ": " + (link.has_message ? link.message : "(sans message)"));
    std::string trace(place);
    for (std::size_t i = 0; i < lines.size(); ++i)
        trace += (i == 0 ? "\n  " : "\n  causée par ") + lines[i];
    return {.summary = lines.front(), .trace = trace};
}

std::string crash_dialog_text(std::string_view server_error, const std::filesystem::path& log_file)
{
    std::string excerpt = core::utf8_prefix(server_error, ERROR_EXCERPT_LENGTH);
    if (core::utf8_length(server_error) > ERROR_EXCERPT_LENGTH)
        excerpt += "\n\n[...voir log complet...]";
    return std::string(CRASH_DIALOG_HEADING) + excerpt + "\n\nLog complet :\n" + log_file.string();
}

std::string timeout_dialog_text(const std::filesystem::path& log_file)
{
    return "Le serveur ORVA Rivovod ne repond pas apres 30 secondes.\n\nConsulter le log :\n" + log_file.string();
}

std::string runtime_version()
{
#if defined(__clang__)
    std::string version = "Clang " __clang_version__;
#elif defined(__GNUC__)
    std::string version = "GCC " __VERSION__;
#else
    std::string version = "compilateur C++";
#endif
#if defined(_GLIBCXX_RELEASE)
    version += ", libstdc++ " + std::to_string(_GLIBCXX_RELEASE) + " (" + std::to_string(__GLIBCXX__) + ")";
#elif defined(_LIBCPP_VERSION)
    version += ", libc++ " + std::to_string(_LIBCPP_VERSION);
#endif
    return version + ", C++ " + std::to_string(__cplusplus);
}

} // namespace launcher
