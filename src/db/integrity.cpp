#include "db/integrity.h"

#include <memory>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "core/logging.h"

namespace db {

namespace {

constexpr int MAX_REPORTED_PROBLEMS = 20;
constexpr const char* LOGGER = "orva.db";

bool is_damage(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct BackgroundCheck {
    std::mutex mutex;
    std::unique_ptr<QuickCheck> running;  // set while a check runs, so that a stop can interrupt it
    bool stopping = false;
    std::optional<std::string> damage;
    std::thread thread;
};

BackgroundCheck& background()
{
    static BackgroundCheck instance;
    return instance;
}

/// Runs the check and logs what it found; answers the damage.
std::optional<std::string> checked(QuickCheck& check, const std::filesystem::path& file)
{
    try {
        std::optional<std::string> damage = check.run();
        if (damage)
            core::logger(LOGGER)->error("Base de données endommagée ({}) : PRAGMA quick_check signale :\n{}",
                file.string(), *damage);
        else
            core::logger(LOGGER)->info("Base de données {} vérifiée (quick_check) : aucun dommage", file.string());
        return damage;
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xFF) != SQLITE_INTERRUPT)
            core::logger(LOGGER)->warn("Vérification de la base {} impossible : {}", file.string(), e.what());
        return std::nullopt;
    }
}

void check_in_background(const std::filesystem::path& file)
{
    BackgroundCheck& state = background();
    QuickCheck* check = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        if (state.stopping)
            return;
        state.running = std::make_unique<QuickCheck>(file);
        check = state.running.get();
    }
    std::optional<std::string> damage = checked(*check, file);
    const std::lock_guard lock(state.mutex);
    state.running.reset();
    state.damage = std::move(damage);
}

} // namespace

QuickCheck::QuickCheck(const std::filesystem::path& file) : m_connection(file, SQLite::OPEN_READONLY) {}

std::optional<std::string> QuickCheck::run()
{
    std::string problems;
    try {
        SQLite::Statement query(m_connection, "PRAGMA quick_check(" + std::to_string(MAX_REPORTED_PROBLEMS) + ")");
        while (query.executeStep()) {
            const std::string line = query.getColumn(0).getString();
            if (line != "ok")
                problems += (problems.empty() ? "" : "\n") + line;
        }
    } catch (const SQLite::Exception& e) {
        if (!is_damage(e.getErrorCode()))
            throw;
        problems += (problems.empty() ? "" : "\n") + std::string(e.what());
    }
    if (problems.empty())
        return std::nullopt;
    return problems;
}

void QuickCheck::interrupt()
{
    sqlite3_interrupt(m_connection.getHandle());
}

void start_background_check(const std::filesystem::path& file)
{
    stop_background_check();
    BackgroundCheck& state = background();
    const std::lock_guard lock(state.mutex);
    state.stopping = false;
    state.damage.reset();
    state.thread = std::thread([file] {
        try {
            check_in_background(file);
        } catch (const std::exception& e) {
            core::logger(LOGGER)->warn("Vérification de la base {} impossible : {}", file.string(), e.what());
        }
    });
}

void stop_background_check()
{
    BackgroundCheck& state = background();
    std::thread thread;
    {
        const std::lock_guard lock(state.mutex);
        state.stopping = true;
        if (state.running)
            state.running->interrupt();
        thread = std::move(state.thread);
    }
    if (thread.joinable())
        thread.join();
}

std::optional<std::string> damage_found()
{
    BackgroundCheck& state = background();
    const std::lock_guard lock(state.mutex);
    return state.damage;
}

} // namespace db
