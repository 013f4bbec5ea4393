#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"

namespace server {

/// A job run every day at a fixed time of the "Africa/Abidjan" zone, which is UTC all year, or, when `every` is
/// set, at that interval from the scheduler's start.
struct ScheduledJob {
    std::string id;
    int hour = 0;
    int minute = 0;
    std::function<void()> work;
    std::chrono::minutes every{0};
};

/// Runs jobs on a thread of its own. A daily run missed while the machine slept or the process was busy
/// still happens when noticed within the grace time of its due time, and is skipped otherwise; a periodic run
/// happens whenever noticed; several missed runs collapse into one; jobs run one at a time, so a job never overlaps
/// itself.
class Scheduler {
public:
    using Clock = std::function<core::DateTime()>;
    static constexpr std::chrono::seconds MISFIRE_GRACE{3600};

    explicit Scheduler(std::vector<ScheduledJob> jobs, Clock clock = core::now_utc);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    /// Starts the scheduler's thread; a second call does nothing.
    void start();
    /// Stops the scheduler: a job in progress is waited for (a backup must not lose its database under it), and no
    /// job starts once the stop was asked, even one that was due at the same moment.
    void stop();
    bool running() const;
    std::size_t job_count() const;
    /// Runs the jobs that are due at `now` and plans their next runs. The thread calls it; tests call it directly.
    void run_due_jobs(core::DateTime now);
    /// The next planned run of a job (for tests and logs).
    core::DateTime next_run(const std::string& job_id) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

/// The first occurrence of hour:minute (UTC) strictly after `after`.
core::DateTime next_daily_time(core::DateTime after, int hour, int minute);

/// Starts the process-wide scheduler with the given jobs; ignored when it already runs.
void start_scheduler(std::vector<ScheduledJob> jobs);
/// Stops the process-wide scheduler, if it runs, once its job in progress has finished; logs "Scheduler ORVA arrêté".
/// The database engine may then close.
void stop_scheduler();

} // namespace server
