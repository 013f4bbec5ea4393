/*
 * Runs update_service's installer download on one background task shared by the whole process and
 * hands its progress and outcome to the updates page. start seeds the snapshot with the announced
 * size and gives the task download, whose progress callback writes the bytes received into that
 * snapshot through report. current, take_finished, wait and stop all go straight to the same task.
 */
#include "services/update_downloads.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/background_task.h"
#include "core/logging.h"
#include "services/update_service.h"

namespace update_downloads {

namespace {

using Task = core::BackgroundTask<Snapshot, core::Outcome<>>;

Task& task()
{
    // A function-local static: built on first use, the same instance for every call.
    static Task instance;
    return instance;
}

core::Outcome<> download(std::stop_token stop)
{
    const auto progress = [](std::uint64_t done, std::optional<std::uint64_t> total) {
        task().report([&](Snapshot& snapshot) {
            snapshot.done_bytes = done;
            snapshot.total_bytes = total;
        });
    };
    try {
        const core::Outcome<std::filesystem::path> outcome = update_service::download_update(std::nullopt, progress, stop);
        // The installer's path is dropped; only the outcome's message reaches the page.
        return outcome.ok ? core::accept(outcome.message) : core::refuse(outcome.message);
    } catch (const std::exception& e) {
        core::logger("orva.updates")->error("Téléchargement de la mise à jour en échec : {}", e.what());
        return core::refuse("Téléchargement échoué : " + std::string(e.what()));
    }
}

} // namespace

std::optional<int> Snapshot::percent() const
{
    if (!total_bytes || *total_bytes == 0)
        return std::nullopt;
    // Integer division rounds down: 999 of 1000 bytes shows 99 until the last byte arrives; a zero
    // size counts as unknown.
    return static_cast<int>(std::min<std::uint64_t>(100, done_bytes * 100 / *total_bytes));
}

bool start()
{
    const std::optional<update_service::UpdateInfo> update = update_service::update_available();
    // The size comes from the state file's last manifest, read before the task starts.
    return task().start(
        Snapshot{.total_bytes = update ? update->size : std::nullopt, .started_at = core::now_utc()}, download);
}

Snapshot current()
{
    return task().current();
}

std::optional<core::Outcome<>> take_finished()
{
    return task().take_finished();
}

void wait()
{
    task().wait();
}

void stop()
{
    task().stop();
}

} // namespace update_downloads
