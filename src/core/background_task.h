#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace core {

/// One piece of work at a time on a thread of its own, for a page that starts it, polls its progress and shows its
/// outcome once. `Snapshot` is what the page reads of the run, with a `bool running` that the task keeps; `Result`
/// is the outcome, handed out once. A process keeps one task per kind of work.
template <class Snapshot, class Result>
class BackgroundTask {
public:
    /// The work; it may end early when its stop is requested (shutdown).
    using Work = std::function<Result(std::stop_token)>;

    /// Starts the work with its first snapshot; false, starting nothing, while a run goes on.
    bool start(Snapshot first, Work work)
    {
        const std::lock_guard lock(m_mutex);
        if (m_snapshot.running)
            return false;
        if (m_thread.joinable())
            m_thread.join();  // the previous run has ended: its thread only has to return
        m_snapshot = std::move(first);
        m_snapshot.running = true;
        m_finished.reset();
        m_thread = std::jthread([this, work = std::move(work)](std::stop_token stop) {
            Result result = work(stop);
            const std::lock_guard done(m_mutex);
            m_finished = std::move(result);
            m_snapshot.running = false;
        });
        return true;
    }

    /// Changes the snapshot: the work reports its progress through it.
    void report(const std::function<void(Snapshot&)>& change)
    {
        const std::lock_guard lock(m_mutex);
        change(m_snapshot);
    }

    Snapshot current() const
    {
        const std::lock_guard lock(m_mutex);
        return m_snapshot;
    }

    /// The outcome of the last run that ended, handed out once.
    std::optional<Result> take_finished()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_finished, std::nullopt);
    }

    /// Waits until the run in progress, if any, has ended.
    void wait() { join(take_thread()); }

    /// Asks the run in progress, if any, to stop, and waits until it has.
    void stop()
    {
        std::jthread running = take_thread();
        running.request_stop();
        join(std::move(running));
    }

private:
    /// The thread of the run, taken out to be joined without the lock, which the run needs to end.
    std::jthread take_thread()
    {
        const std::lock_guard lock(m_mutex);
        return std::move(m_thread);
    }

    static void join(std::jthread thread)
    {
        if (thread.joinable())
            thread.join();
    }

    mutable std::mutex m_mutex;
    Snapshot m_snapshot;
    std::optional<Result> m_finished;
    std::jthread m_thread;
};

} // namespace core
