#pragma once
// The threads the page reads run on. They start as they are first needed, up to a limit,
// and wait for work until the pool stops. A task waits only when every thread is busy.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qw {

class WorkerPool
{
public:
    using Task = std::function<void()>;

    explicit WorkerPool(int size);
    /// Stops, as Stop does.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(Task task);
    /// Drops the tasks not yet started and waits for the running ones, which the caller
    /// has asked to end.
    void Stop();
    /// Threads started so far.
    int Threads() const;

private:
    void Work();

    const int m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::vector<std::thread> m_threads;
    /// Threads waiting for a task. One that has been woken still counts until it takes its
    /// task, so a task counts as served only while idle threads outnumber the waiting tasks.
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace qw
