#include "services/backup_tasks.h"

#include <mutex>
#include <thread>
#include <utility>

#include "core/logging.h"

namespace backup_tasks {

namespace {

struct State {
    std::mutex mutex;
    Snapshot snapshot;
    std::optional<Finished> finished;
    std::vector<std::string> warnings;
    std::thread thread;

    // A finished operation's thread still has to be joined; shutdown waits for a running one before this.
    ~State()
    {
        if (thread.joinable())
            thread.join();
    }
};

State& state()
{
    static State instance;
    return instance;
}

backup_service::Progress progress_of(State& s)
{
    return backup_service::Progress{
        .on_step =
            [&s](backup_service::Step step, int percent) {
                const std::lock_guard lock(s.mutex);
                s.snapshot.step = step;
                s.snapshot.percent = percent;
            },
        .on_warning =
            [&s](const std::string& warning) {
                const std::lock_guard lock(s.mutex);
                s.warnings.push_back(warning);
            },
    };
}

core::Outcome<> run(const Work& work, const backup_service::Progress& progress)
{
    try {
        return work(progress);
    } catch (const std::exception& e) {
        core::logger("orva.backup")->error("Opération de sauvegarde en échec : {}", e.what());
        return core::refuse(e.what());
    }
}

} // namespace

bool start(Operation operation, Work work)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.snapshot.running)
        return false;
    if (s.thread.joinable())
        s.thread.join();  // the previous operation has ended: its thread only has to return
    s.snapshot = Snapshot{.running = true, .operation = operation, .started_at = core::now_utc()};
    s.warnings.clear();
    s.thread = std::thread([&s, operation, work = std::move(work)] {
        core::Outcome<> outcome = run(work, progress_of(s));
        const std::lock_guard done(s.mutex);
        s.finished = Finished{.operation = operation, .outcome = std::move(outcome), .warnings = std::move(s.warnings)};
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

std::optional<Finished> take_finished()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return std::exchange(s.finished, std::nullopt);
}

void wait()
{
    State& s = state();
    std::thread finishing;
    {
        const std::lock_guard lock(s.mutex);
        finishing = std::move(s.thread);
    }
    if (finishing.joinable())
        finishing.join();
}

} // namespace backup_tasks
