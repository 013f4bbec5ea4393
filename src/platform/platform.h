#pragma once

#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/outcome.h"

// What only the operating system provides to the desktop program. Linux and Windows each implement this
// interface in their own folder; the rest of the program never includes an operating system header for these.
namespace platform {

/// Opens the address in the user's web browser without waiting for it. False when no browser could be started.
bool open_browser(const std::string& url);

/// Shows an error message box. Where none can be shown, writes the text to "ORVA_ERREUR.txt" in the "Desktop"
/// folder of the user's home folder instead; a failure there is ignored.
void show_error_dialog(const std::string& text);

/// What the tray icon's menu entries do.
struct TrayActions {
    /// "Ouvrir ORVA Rivovod": the default entry, also run by activating the icon.
    std::function<void()> open;
    /// "Quitter": run before the icon is removed and `run_tray` returns `TrayEnd::Quit`.
    std::function<void()> quit;
};

enum class TrayEnd { Quit, NotAvailable };

/// Shows the notification-area icon and runs its message loop until the user quits. Returns
/// `TrayEnd::NotAvailable` at once where the system has no notification area.
TrayEnd run_tray(const TrayActions& actions);

/// Hands the bytes to the Windows print spooler as one raw job (document "ORVA ticket", datatype "RAW") for the
/// named queue, taken as given, or the default printer when the name is empty. Answers "Imprimé sur '{queue}'";
/// refuses with "Aucune imprimante par défaut configurée.", "Erreur impression Windows : {system's text}", or,
/// where there is no Windows spooler, a message pointing to the network transport. Never throws.
core::Outcome<> print_raw(const std::string& printer_name, std::string_view bytes);

/// The desktop program's data directory (not created here).
std::filesystem::path get_data_dir();

/// Gives the process a standard output and a standard error where it has none (a windowed program, or a parent
/// that closed them): the file, opened for appending, becomes each missing stream, line-buffered.
/// Call it before opening any other file, or a closed descriptor would be reused by that file.
void attach_missing_standard_streams(const std::filesystem::path& file);

/// Runs `on_stop` on a thread of its own when the process is asked to stop (SIGTERM or SIGINT; console close on
/// Windows). Call it before any other thread starts: on Linux those signals are then blocked in every thread and
/// handled only there.
void on_stop_request(std::function<void()> on_stop);

/// Raises the process's soft limit of open descriptors to its hard maximum, so that the server can hold as many
/// connections as the system allows. Returns the limit now in force; nothing where the system sets none
/// (Windows sockets).
std::optional<std::size_t> raise_descriptor_limit();

} // namespace platform
