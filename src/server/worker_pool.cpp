#include "server/worker_pool.h"

#include <utility>

namespace server {

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_sleepers.push_back(std::make_unique<Sleeper>());
    m_threads.reserve(m_sleepers.size());
    for (const std::unique_ptr<Sleeper>& sleeper : m_sleepers)
        m_threads.emplace_back([this, &self = *sleeper] { work(self); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::post(std::function<void()> job)
{
    Sleeper* sleeper = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
        if (!m_idle.empty()) {
            sleeper = m_idle.back();
            m_idle.pop_back();
            sleeper->woken = true;
        }
    }
    if (sleeper != nullptr)
        sleeper->wake.notify_one();
}

void WorkerPool::stop()
{
    std::vector<Sleeper*> sleepers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        sleepers.swap(m_idle);
        for (Sleeper* sleeper : sleepers)
            sleeper->woken = true;
    }
    for (Sleeper* sleeper : sleepers)
        sleeper->wake.notify_one();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::work(Sleeper& self)
{
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            while (m_jobs.empty() && !m_stopping) {
                self.woken = false;
                m_idle.push_back(&self);
                self.wake.wait(lock, [&self] { return self.woken; });
            }
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace server
