#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "server/scheduler.h"
#include "support/values.h"
#include "support/wait.h"

using namespace std::chrono;

namespace {

using support::at;

struct FakeClock {
    core::DateTime now;
    core::DateTime operator()() const { return now; }
};

} // namespace

TEST(Scheduler, NextDailyTimeIsStrictlyAfter)
{
    EXPECT_EQ(server::next_daily_time(at("2026-12-15 02:59:00"), 3, 0), at("2026-12-15 03:00:00"));
    EXPECT_EQ(server::next_daily_time(at("2026-12-15 03:00:00"), 3, 0), at("2026-12-16 03:00:00"));
    EXPECT_EQ(server::next_daily_time(at("2026-12-31 09:00:00"), 8, 0), at("2027-01-01 08:00:00"));
}

TEST(Scheduler, RunsDueJobsOnceAndCollapsesMissedRuns)
{
    int backups = 0;
    server::Scheduler scheduler({{"daily_backup", 3, 0, [&] { ++backups; }}},
        FakeClock{at("2026-12-15 01:00:00")});
    EXPECT_EQ(scheduler.next_run("daily_backup"), at("2026-12-15 03:00:00"));

    scheduler.run_due_jobs(at("2026-12-15 02:59:59"));
    EXPECT_EQ(backups, 0);

    // Noticed 40 minutes late: within the grace time, it runs once and the next run is tomorrow.
    scheduler.run_due_jobs(at("2026-12-15 03:40:00"));
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(scheduler.next_run("daily_backup"), at("2026-12-16 03:00:00"));

    // Three days asleep, woken at 03:30: the missed runs collapse into one run of today's.
    scheduler.run_due_jobs(at("2026-12-19 03:30:00"));
    EXPECT_EQ(backups, 2);
    EXPECT_EQ(scheduler.next_run("daily_backup"), at("2026-12-20 03:00:00"));
}

TEST(Scheduler, RunMissedByMoreThanTheGraceTimeIsSkipped)
{
    int checks = 0;
    server::Scheduler scheduler({{"update_check", 8, 0, [&] { ++checks; }}}, FakeClock{at("2026-12-15 07:00:00")});
    scheduler.run_due_jobs(at("2026-12-15 09:00:01"));
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(scheduler.next_run("update_check"), at("2026-12-16 08:00:00"));
    scheduler.run_due_jobs(at("2026-12-16 09:00:00"));  // exactly one hour late still runs
    EXPECT_EQ(checks, 1);
}

TEST(Scheduler, PeriodicJobRunsAtItsIntervalAndCatchesUpOnce)
{
    int retries = 0;
    server::Scheduler scheduler({{.id = "fne_retry", .work = [&] { ++retries; }, .every = minutes(15)}},
        FakeClock{at("2026-12-15 10:00:00")});
    EXPECT_EQ(scheduler.next_run("fne_retry"), at("2026-12-15 10:15:00"));
    scheduler.run_due_jobs(at("2026-12-15 10:14:59"));
    EXPECT_EQ(retries, 0);
    scheduler.run_due_jobs(at("2026-12-15 10:15:00"));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(scheduler.next_run("fne_retry"), at("2026-12-15 10:30:00"));
    // Four hours asleep: one run when noticed, however late, and the next one an interval later.
    scheduler.run_due_jobs(at("2026-12-15 14:31:00"));
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(scheduler.next_run("fne_retry"), at("2026-12-15 14:46:00"));
}

TEST(Scheduler, FailingJobDoesNotStopTheOthers)
{
    int runs = 0;
    server::Scheduler scheduler({{"broken", 3, 0, [] { throw std::runtime_error("disque plein"); }},
                                    {"other", 3, 0, [&] { ++runs; }}},
        FakeClock{at("2026-12-15 01:00:00")});
    scheduler.run_due_jobs(at("2026-12-15 03:00:00"));
    EXPECT_EQ(runs, 1);
}

TEST(Scheduler, StartIsIdempotentAndStopWaitsForTheRunningJobThenStartsNoOther)
{
    std::atomic<int> started{0};
    std::atomic<bool> finished{false};
    std::atomic<int> later_runs{0};
    auto now = std::make_shared<std::atomic<long long>>(at("2026-12-15 02:59:59").time_since_epoch().count());
    auto clock = [now] { return core::DateTime(microseconds(now->load())); };
    std::unique_ptr<server::Scheduler> scheduler;
    // The backup runs until the stop has been asked, then finishes its work; the other job is due at the same
    // moment and would run right after it.
    scheduler = std::make_unique<server::Scheduler>(std::vector<server::ScheduledJob>{{"backup", 3, 0, [&] {
        ++started;
        while (scheduler->running())
            std::this_thread::sleep_for(milliseconds(1));
        finished = true;
    }},
        {"later", 3, 0, [&] { ++later_runs; }}},
        clock);
    scheduler->start();
    scheduler->start();
    EXPECT_TRUE(scheduler->running());
    EXPECT_EQ(scheduler->job_count(), 2u);

    *now = at("2026-12-15 03:00:00").time_since_epoch().count();
    support::wait_until([&started] { return started != 0; }, seconds(10));
    ASSERT_EQ(started, 1);

    scheduler->stop();
    EXPECT_TRUE(finished);
    EXPECT_EQ(later_runs, 0);
    EXPECT_FALSE(scheduler->running());
    scheduler.reset();
    EXPECT_EQ(started, 1);
}

TEST(Scheduler, ProcessSchedulerStartAndStopAreIdempotent)
{
    int runs = 0;
    server::start_scheduler({{"a", 3, 0, [&] { ++runs; }}, {"b", 8, 0, [&] { ++runs; }}});
    server::start_scheduler({{"c", 4, 0, [&] { ++runs; }}});
    server::stop_scheduler();
    server::stop_scheduler();
    EXPECT_EQ(runs, 0);
}
