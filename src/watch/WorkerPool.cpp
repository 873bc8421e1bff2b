#include "watch/WorkerPool.h"

#include <algorithm>

namespace qw {

WorkerPool::WorkerPool(int size) : m_size(std::max(1, size)) {}

WorkerPool::~WorkerPool()
{
    Stop();
}

void WorkerPool::Submit(Task task)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_tasks.push_back(std::move(task));
    if (static_cast<int>(m_tasks.size()) > m_idle && static_cast<int>(m_threads.size()) < m_size)
        m_threads.emplace_back([this] { Work(); });
    else
        m_wake.notify_one();
}

void WorkerPool::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

int WorkerPool::Threads() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_threads.size());
}

void WorkerPool::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        --m_idle;
        if (m_stopping)
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the thread waits again
        lock.lock();
    }
}

} // namespace qw
