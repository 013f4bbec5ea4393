#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

/// A fixed set of threads that run posted jobs in order of arrival. Request handlers run here, where blocking
/// (SQLite, outside services) is allowed, so the threads that serve sockets never wait on them.
///
/// A job wakes the worker that fell idle last: under a steady load the same few threads, warm in cache, do the
/// work, and the others sleep until jobs block long enough to need them.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Queues a job; a job must not throw. Ignored once the pool is stopping.
    void post(std::function<void()> job);
    /// Runs the jobs already queued, then joins the threads. Idempotent.
    void stop();

private:
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;
    };

    void work(Sleeper& self);

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    // One per thread, owned here rather than by the threads: a post() or stop() may notify a sleeper after
    // releasing the mutex, when its thread has already moved on or ended.
    std::vector<std::unique_ptr<Sleeper>> m_sleepers;
    std::vector<Sleeper*> m_idle;  // most recently idle last
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
