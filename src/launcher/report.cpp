#include "launcher/report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/text.h"

namespace launcher {

namespace {

std::string type_name(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && readable ? readable.get() : type.name();
    // std::throw_with_nested wraps the thrown type in a library class: the reader wants the type that was thrown.
    constexpr std::string_view NESTED_WRAPPER = "std::_Nested_exception<";
    if (name.starts_with(NESTED_WRAPPER) && name.ends_with('>'))
        name = name.substr(NESTED_WRAPPER.size(), name.size() - NESTED_WRAPPER.size() - 1);
    return name;
}

/// One line per exception, outermost first, following std::nested_exception causes.
void describe_chain(const std::exception_ptr& error, std::vector<std::string>& lines)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        lines.push_back(type_name(typeid(exception)) + ": " + exception.what());
        const auto* nested = dynamic_cast<const std::nested_exception*>(&exception);
        if (nested != nullptr && nested->nested_ptr())
            describe_chain(nested->nested_ptr(), lines);
    } catch (...) {
        // Not a std::exception: its type is all there is to say.
        const std::type_info* type = abi::__cxa_current_exception_type();
        lines.push_back((type != nullptr ? type_name(*type) : std::string("exception")) + ": (sans message)");
    }
}

} // namespace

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
    std::vector<std::string> chain;
    describe_chain(std::current_exception(), chain);
    std::string trace(place);
    for (std::size_t i = 0; i < chain.size(); ++i)
        trace += (i == 0 ? "\n  " : "\n  causée par ") + chain[i];
    return {.summary = chain.front(), .trace = trace};
}

std::string crash_dialog_text(std::string_view server_error, const std::filesystem::path& log_file)
{
    std::string excerpt = core::utf8_prefix(server_error, ERROR_EXCERPT_LENGTH);
    if (core::utf8_length(server_error) > ERROR_EXCERPT_LENGTH)
        excerpt += "\n\n[...voir log complet...]";
    return "ORVA Rivovod n'a pas pu demarrer.\n\nErreur :\n" + excerpt + "\n\nLog complet :\n" + log_file.string();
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
