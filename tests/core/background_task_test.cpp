#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "core/background_task.h"

namespace {

struct Progress {
    bool running = false;
    int step = 0;
};

using Task = core::BackgroundTask<Progress, std::string>;

} // namespace

TEST(BackgroundTask, RunsOneWorkAtATimeAndHandsItsOutcomeOutOnce)
{
    Task task;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(task.start(Progress{.step = 1}, [&task, released](std::stop_token) {
        task.report([](Progress& progress) { progress.step = 2; });
        released.wait();
        return std::string("fini");
    }));
    EXPECT_TRUE(task.current().running);
    EXPECT_FALSE(task.start(Progress{}, [](std::stop_token) { return std::string("second"); }));
    EXPECT_FALSE(task.take_finished());

    release.set_value();
    task.wait();
    EXPECT_FALSE(task.current().running);
    EXPECT_EQ(task.current().step, 2);
    EXPECT_EQ(task.take_finished(), "fini");
    EXPECT_FALSE(task.take_finished()) << "handed out once";

    ASSERT_TRUE(task.start(Progress{}, [](std::stop_token) { return std::string("again"); }));
    task.wait();
    EXPECT_EQ(task.take_finished(), "again");
}

TEST(BackgroundTask, StopAsksTheWorkToEndAndWaitsForIt)
{
    Task task;
    std::promise<void> begun;
    ASSERT_TRUE(task.start(Progress{}, [&begun](std::stop_token stop) {
        begun.set_value();
        while (!stop.stop_requested())
            std::this_thread::yield();
        return std::string("arrêté");
    }));
    begun.get_future().wait();
    task.stop();
    EXPECT_FALSE(task.current().running);
    EXPECT_EQ(task.take_finished(), "arrêté");
    task.stop();  // nothing running: no effect
}
