/*
 * Runs the backup page's long operations, one at a time, on a single BackgroundTask that every
 * function here shares. start wraps the work so that its step reports update the task's snapshot
 * and its warnings are collected. The work's outcome, or an exception it throws, becomes a
 * Finished value. current, take_finished and wait only forward to the same task.
 */
#include "services/backup_tasks.h"

#include <utility>

#include "core/background_task.h"
#include "core/logging.h"

namespace backup_tasks {

namespace {

using Task = core::BackgroundTask<Snapshot, Finished>;

Task& task()
{
    // Function-local static: it is built on the first call, and every caller after that reaches
    // the same task.
    static Task instance;
    return instance;
}

core::Outcome<> run(const Work& work, const backup_service::Progress& progress)
{
    try {
        return work(progress);
    } catch (const std::exception& e) {
        core::logger("orva.backup")->error("Opération de sauvegarde en échec : {}", e.what());
        // The exception's message becomes the refusal text, so the page shows it as the
        // operation's outcome.
        return core::refuse(e.what());
    }
}

} // namespace

bool start(Operation operation, Work work)
{
    // A backup or a restore is not stopped half way: shutdown waits for it.
    return task().start(Snapshot{.operation = operation, .started_at = core::now_utc()},
        [operation, work = std::move(work)](std::stop_token) {
            // It lives only for this run. The warning callback holds it by reference, and it is
            // moved into Finished once the work returns.
            std::vector<std::string> warnings;  // the work reports them on this thread
            const backup_service::Progress progress{
                .on_step =
                    [](backup_service::Step step, int percent) {
                        // It captures nothing: each step goes straight into the shared task's
                        // snapshot, so a poll sees the step while the work is still running.
                        task().report([&](Snapshot& snapshot) {
                            snapshot.step = step;
                            snapshot.percent = percent;
                        });
                    },
                .on_warning = [&warnings](const std::string& warning) { warnings.push_back(warning); },
            };
            core::Outcome<> outcome = run(work, progress);
            return Finished{.operation = operation, .outcome = std::move(outcome), .warnings = std::move(warnings)};
        });
}

Snapshot current()
{
    return task().current();
}

std::optional<Finished> take_finished()
{
    return task().take_finished();
}

void wait()
{
    task().wait();
}

} // namespace backup_tasks
