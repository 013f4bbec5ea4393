#include "services/update_downloads.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "core/logging.h"
#include "services/update_service.h"

namespace update_downloads {

namespace {

struct State {
    std::mutex mutex;
    Snapshot snapshot;
    std::optional<core::Outcome<>> finished;
    std::jthread thread;
};

State& state()
{
    static State instance;
    return instance;
}

core::Outcome<> download(std::stop_token stop)
{
    State& s = state();
    const auto progress = [&s](std::uint64_t done, std::optional<std::uint64_t> total) {
        const std::lock_guard lock(s.mutex);
        s.snapshot.done_bytes = done;
        s.snapshot.total_bytes = total;
    };
    try {
        const core::Outcome<std::filesystem::path> outcome = update_service::download_update(std::nullopt, progress, stop);
        return outcome.ok ? core::accept(outcome.message) : core::refuse(outcome.message);
    } catch (const std::exception& e) {
        core::logger("orva.updates")->error("Téléchargement de la mise à jour en échec : {}", e.what());
        return core::refuse("Téléchargement échoué : " + std::string(e.what()));
    }
}

/// The thread of the download that is running or has ended, taken out of the state to be joined without its lock.
std::jthread take_thread()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return std::move(s.thread);
}

} // namespace

std::optional<int> Snapshot::percent() const
{
    if (!total_bytes || *total_bytes == 0)
        return std::nullopt;
    return static_cast<int>(std::min<std::uint64_t>(100, done_bytes * 100 / *total_bytes));
}

bool start()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.snapshot.running)
        return false;
    if (s.thread.joinable())
        s.thread.join();  // the previous download has ended: its thread only has to return
    const std::optional<update_service::UpdateInfo> update = update_service::update_available();
    s.snapshot = Snapshot{
        .running = true, .total_bytes = update ? update->size : std::nullopt, .started_at = core::now_utc()};
    s.finished.reset();
    s.thread = std::jthread([&s](std::stop_token stop) {
        core::Outcome<> outcome = download(stop);
        const std::lock_guard done(s.mutex);
        s.finished = std::move(outcome);
        s.snapshot.running = false;
    });
    return true;
}

Snapshot current()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.snapshot;
}

std::optional<core::Outcome<>> take_finished()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return std::exchange(s.finished, std::nullopt);
}

void wait()
{
    std::jthread finishing = take_thread();
    if (finishing.joinable())
        finishing.join();
}

void stop()
{
    std::jthread finishing = take_thread();
    finishing.request_stop();
    if (finishing.joinable())
        finishing.join();
}

} // namespace update_downloads
