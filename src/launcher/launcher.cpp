#include "launcher/launcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <curl/curl.h>

#include "core/files.h"
#include "core/logging.h"
#include "launcher/preparation.h"
#include "launcher/probes.h"
#include "launcher/report.h"
#include "platform/platform.h"
#include "server/run.h"

namespace launcher {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto PORT_PROBE_TIMEOUT = 500ms;
constexpr auto MAX_START_WAIT = 30s;
const std::string SERVER_PLACE =
    "Thread serveur, server::run sur " + std::string(SERVER_HOST) + ":" + std::to_string(SERVER_PORT);

std::shared_ptr<spdlog::logger> log()
{
    return core::logger("orva.launcher");
}

/// Ends the process at once with the status. The server thread is never joined: SQLite's journal keeps the
/// database consistent, and a graceful stop would only delay the exit.
[[noreturn]] void finish(int status)
{
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void log_banner(const Preparation& preparation)
{
    log()->info(core::BANNER_RULE);
    log()->info("ORVA Rivovod — démarrage");
    log()->info("Dossier de données : {}", preparation.data_dir.string());
    log()->info("Dossier d'installation : {}", preparation.install_dir.string());
    // A native executable runs where it is installed: it is never unpacked from an archive first.
    log()->info("Programme empaqueté : non");
    log()->info("Environnement d'exécution : {}", runtime_version());
    log()->info(core::BANNER_RULE);
}

void open_local_address()
{
    if (!platform::open_browser(LOCAL_URL))
        log()->warn("Impossible d'ouvrir le navigateur sur {}", LOCAL_URL);
}

/// The server thread's body: everything that escapes the server is logged and recorded for the waiting loop.
void serve(const std::shared_ptr<ServerError>& server_error, const fs::path& install_dir)
{
    log()->info("Thread serveur : dossier d'installation {}", install_dir.string());
    log()->info("Thread serveur : dossier de travail {}", fs::current_path().string());
    log()->info("Thread serveur : écoute sur http://{}:{}", SERVER_HOST, SERVER_PORT);
    try {
        server::run({.host = SERVER_HOST, .port = SERVER_PORT, .handle_signals = false, .access_log = false});
        log()->warn("Le serveur s'est arrêté");
    } catch (...) {
        const ExceptionReport report = describe_current_exception(SERVER_PLACE);
        log()->error("EXCEPTION DANS LE THREAD SERVEUR :\n{}", report.trace);
        server_error->record(report.summary + "\n\n" + report.trace);
    }
}

[[noreturn]] void report_failed_start(const ServerError& server_error, const fs::path& log_file)
{
    if (const std::optional<std::string> error = server_error.text()) {
        log()->error("Le serveur a plante au demarrage.");
        platform::show_error_dialog(crash_dialog_text(*error, log_file));
    } else {
        log()->error("Timeout - serveur silencieux apres 30s");
        platform::show_error_dialog(timeout_dialog_text(log_file));
    }
    finish(1);
}

[[noreturn]] void stay_in_tray()
{
    const platform::TrayActions actions{
        .open = open_local_address,
        .quit = [] { log()->info("Arrêt demandé via systray"); },
    };
    if (platform::run_tray(actions) == platform::TrayEnd::Quit)
        finish(0);
    log()->warn("Zone de notification indisponible : ORVA Rivovod continue sans icône");
    for (;;)
        std::this_thread::sleep_for(60s);
}

Preparation prepare_or_report()
{
    try {
        return prepare();
    } catch (const std::exception& error) {
        log()->error("Préparation impossible : {}", error.what());
        platform::show_error_dialog(std::string(CRASH_DIALOG_HEADING) + error.what());
        finish(1);
    }
}

} // namespace

void run()
{
    // First of all, before any thread exists: the stop signals must be blocked in every thread but the handler's.
    platform::on_stop_request([] {
        log()->info("Arrêt demandé par le système");
        finish(0);
    });
    // libcurl's global set-up is not thread-safe; the server's own outside calls start on other threads.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const Preparation preparation = prepare_or_report();
    log_banner(preparation);

    if (port_in_use(SERVER_HOST, SERVER_PORT, PORT_PROBE_TIMEOUT)) {
        log()->info("Instance déjà en cours, ouverture navigateur");
        open_local_address();
        finish(0);
    }

    const auto server_error = std::make_shared<ServerError>();
    std::thread(serve, server_error, preparation.install_dir).detach();
    log()->info("Attente du démarrage du serveur…");
    const auto failed = [&server_error] { return server_error->text().has_value(); };
    if (!wait_ready(HEALTH_URL, failed, MAX_START_WAIT))
        report_failed_start(*server_error, preparation.log_file);

    log()->info("Serveur pret, ouverture du navigateur");
    open_local_address();
    stay_in_tray();
}

} // namespace launcher
