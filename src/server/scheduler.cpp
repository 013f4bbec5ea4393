#include "server/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/logging.h"

namespace server {

using namespace std::chrono;

namespace {

constexpr const char* LOGGER = "orva.scheduler";

void run_job(const ScheduledJob& job)
{
    // A job logs its own outcome; an error escaping it must not end the scheduler.
    try {
        job.work();
    } catch (const std::exception& e) {
        core::logger(LOGGER)->error("Job {} en échec : {}", job.id, e.what());
    }
}

/// The first run of a job after `now`.
core::DateTime next_time(const ScheduledJob& job, core::DateTime now)
{
    if (job.every > minutes(0))
        return now + job.every;
    return next_daily_time(now, job.hour, job.minute);
}

} // namespace

core::DateTime next_daily_time(core::DateTime after, int hour, int minute)
{
    core::DateTime candidate = floor<days>(after) + hours(hour) + minutes(minute);
    if (candidate <= after)
        candidate += days(1);
    return candidate;
}

struct Scheduler::State {
    struct Planned {
        ScheduledJob job;
        core::DateTime next_run;
    };

    Clock clock;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<Planned> planned;
    bool started = false;
    bool stopping = false;

    /// Takes the jobs due at `now` out of the plan, and plans their next runs after `now`.
    std::vector<ScheduledJob> take_due(core::DateTime now)
    {
        std::vector<ScheduledJob> due;
        for (Planned& p : planned) {
            if (p.next_run > now)
                continue;
            if (p.job.every > minutes(0)) {
                // A periodic job catches up with one run, however late.
                due.push_back(p.job);
                p.next_run = next_time(p.job, now);
                continue;
            }
            // Missed runs collapse into the latest one, which runs when it is still within the grace time.
            const core::DateTime upcoming = next_daily_time(now, p.job.hour, p.job.minute);
            const core::DateTime latest_missed = upcoming - days(1);
            if (now - latest_missed <= MISFIRE_GRACE)
                due.push_back(p.job);
            else
                core::logger(LOGGER)->warn("Exécution de {} manquée ({}), ignorée", p.job.id,
                    core::format_datetime_short(latest_missed));
            p.next_run = upcoming;
        }
        return due;
    }

    /// Runs the due jobs one after the other, with the lock held on entry and on return; a job not yet begun when
    /// a stop is asked is left out.
    void run_all(const std::vector<ScheduledJob>& due, std::unique_lock<std::mutex>& lock)
    {
        for (const ScheduledJob& job : due) {
            if (stopping)
                return;
            lock.unlock();
            run_job(job);
            lock.lock();
        }
    }

    core::DateTime soonest() const
    {
        core::DateTime first = core::DateTime::max();
        for (const Planned& p : planned)
            first = std::min(first, p.next_run);
        return first;
    }

    void loop()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const core::DateTime now = clock();
            const core::DateTime first = soonest();
            if (first > now) {
                // Wake at least every minute: the wall clock may jump (a machine that slept, a time correction).
                wake.wait_for(lock, std::min<core::DateTime::duration>(first - now, minutes(1)));
                continue;
            }
            run_all(take_due(now), lock);
        }
    }
};

Scheduler::Scheduler(std::vector<ScheduledJob> jobs, Clock clock) : m_state(std::make_unique<State>())
{
    m_state->clock = std::move(clock);
    const core::DateTime now = m_state->clock();
    for (ScheduledJob& job : jobs) {
        const core::DateTime first = next_time(job, now);
        m_state->planned.push_back({std::move(job), first});
    }
}

Scheduler::~Scheduler()
{
    stop();
}

void Scheduler::start()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->started)
        return;
    m_state->started = true;
    m_thread = std::thread([state = m_state.get()] { state->loop(); });
}

// The thread ends after the job it is running, if any: joining it is waiting for that job.
void Scheduler::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool Scheduler::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->started && !m_state->stopping;
}

std::size_t Scheduler::job_count() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->planned.size();
}

void Scheduler::run_due_jobs(core::DateTime now)
{
    std::unique_lock lock(m_state->mutex);
    m_state->run_all(m_state->take_due(now), lock);
}

core::DateTime Scheduler::next_run(const std::string& job_id) const
{
    std::lock_guard lock(m_state->mutex);
    for (const State::Planned& p : m_state->planned)
        if (p.job.id == job_id)
            return p.next_run;
    return core::DateTime::max();
}

namespace {

std::mutex process_scheduler_mutex;
std::unique_ptr<Scheduler> process_scheduler;

} // namespace

void start_scheduler(std::vector<ScheduledJob> jobs)
{
    std::lock_guard lock(process_scheduler_mutex);
    if (process_scheduler && process_scheduler->running())
        return;
    process_scheduler = std::make_unique<Scheduler>(std::move(jobs));
    process_scheduler->start();
    core::logger(LOGGER)->info("Scheduler ORVA démarré ({} job(s), fuseau Africa/Abidjan)", process_scheduler->job_count());
}

void stop_scheduler()
{
    std::lock_guard lock(process_scheduler_mutex);
    if (!process_scheduler)
        return;
    process_scheduler->stop();
    process_scheduler.reset();
    core::logger(LOGGER)->info("Scheduler ORVA arrêté");
}

} // namespace server
