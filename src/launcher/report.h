#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// What the launcher tells the operator when the server does not start: the recorded error, and the dialog texts.
namespace launcher {

/// How much of a recorded server error the dialog shows; the log holds the rest.
inline constexpr std::size_t ERROR_EXCERPT_LENGTH = 600;

/// The error that stopped the server thread: written once by that thread, read by the waiting loop.
class ServerError {
public:
    void record(std::string text);
    std::optional<std::string> text() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_text;
};

struct ExceptionReport {
    /// The exception's type name, ": " and its message.
    std::string summary;
    /// Where it was caught, then the exception and its nested causes, one per line.
    std::string trace;
};

/// Describes the exception being handled, caught at `place`; call it inside a catch block only.
ExceptionReport describe_current_exception(std::string_view place);

/// How the dialogs for a launch that failed begin; the error follows.
inline constexpr std::string_view CRASH_DIALOG_HEADING = "ORVA Rivovod n'a pas pu demarrer.\n\nErreur :\n";

/// The dialog for a server that failed to start: the recorded error cut to `ERROR_EXCERPT_LENGTH` characters.
std::string crash_dialog_text(std::string_view server_error, const std::filesystem::path& log_file);
/// The dialog for a server that did not answer in time.
std::string timeout_dialog_text(const std::filesystem::path& log_file);

/// The compiler and C++ library this program was built with, for the start banner.
std::string runtime_version();

} // namespace launcher
