/*
 * Gives each submitted task to an idle thread, else to a new one, else to a queue, with one mutex
 * over the threads, the idle list and the queue. A thread that finishes a task takes the front of
 * the queue before it goes idle, so the idle list and the queue do not hold entries at the same
 * time. Once Stop has begun, further tasks are dropped.
 */
#include "watch/WorkerPool.h"

#include <algorithm>

namespace qw {

WorkerPool::WorkerPool(int size) : m_size(std::max(1, size)) {}

WorkerPool::~WorkerPool()
{
    Stop();
}

WorkerPool::Worker* WorkerPool::TakeIdle(const std::string& kind)
{
    if (m_idle.empty())
        return nullptr;
    // The thread that ran the kind most lately; otherwise the thread freed last: its memory
    // is the likeliest still in the cache.
    Worker* worker = m_idle.back();
    // Starts past the places a kept kind can have (0 to 3), so the first match wins. A later one
    // must be strictly nearer the front, which leaves ties with the thread freed last.
    std::size_t best = kKindsKept;
    for (auto idle = m_idle.rbegin(); idle != m_idle.rend(); ++idle) {
        const auto& kinds = (*idle)->kinds;
        const auto found = std::find(kinds.begin(), kinds.end(), kind);
        const auto at = static_cast<std::size_t>(found - kinds.begin());
        if (found != kinds.end() && at < best) {
            best = at;
            worker = *idle;
        }
    }
    m_idle.erase(std::find(m_idle.begin(), m_idle.end(), worker));
    return worker;
}

void WorkerPool::Ran(Worker& worker, std::string kind)
{
    // Erasing first keeps a repeated kind from being listed twice: b, a becomes a, b when a runs
    // again.
    std::erase(worker.kinds, kind);
    worker.kinds.push_front(std::move(kind));
    if (worker.kinds.size() > kKindsKept)
        worker.kinds.pop_back();
}

void WorkerPool::Submit(Task task, std::string kind)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    if (Worker* idle = TakeIdle(kind)) {
        idle->task = std::move(task);
        Ran(*idle, std::move(kind));
        idle->wake.notify_one();
        return;
    }
    if (static_cast<int>(m_workers.size()) < m_size) {
        Worker& worker = *m_workers.emplace_back(std::make_unique<Worker>());
        worker.task = std::move(task);
        Ran(worker, std::move(kind));
        // The new thread waits in Work for the mutex held here, so its task and its thread member
        // are set before it goes on.
        worker.thread = std::thread([this, &worker] { Work(worker); });
        return;
    }
    m_tasks.emplace_back(std::move(task), std::move(kind));
}

void WorkerPool::Stop()
{
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
        for (const auto& worker : m_workers) {
            worker->task = nullptr;
            worker->wake.notify_one();
        }
        m_idle.clear();
        workers.swap(m_workers);
    }
    // Joined without the mutex, because a worker must lock it to see m_stopping and return.
    for (const auto& worker : workers)
        worker->thread.join();
}

int WorkerPool::Threads() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_workers.size());
}

int WorkerPool::IdleThreads() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_idle.size());
}

void WorkerPool::Work(Worker& worker)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!worker.task && !m_stopping) {
            if (!m_tasks.empty()) {
                worker.task = std::move(m_tasks.front().first);
                Ran(worker, std::move(m_tasks.front().second));
                m_tasks.pop_front();
            } else {
                m_idle.push_back(&worker);
                worker.wake.wait(lock, [this, &worker] { return m_stopping || worker.task; });
            }
        }
        if (m_stopping)
            return;
        Task task = std::move(worker.task);
        worker.task = nullptr;
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the thread waits again
        lock.lock();
    }
}

} // namespace qw
