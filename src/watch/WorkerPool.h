#pragma once
// The threads the page reads run on. They start as they are first needed, up to a limit,
// and wait for work until the pool stops. A task waits only when every thread is busy.
// A task goes to the free thread that ran one of the same kind (a site's pages) most lately
// among the last few it ran: that thread still holds the site's open connection (each
// keeps four), so the page needs no new one.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

    /// Runs `task` on the free thread that ran a task of the same `kind` most lately, among
    /// the last kKindsKept kinds each ran; without one, on the thread freed last, then on a
    /// new thread while the limit allows.
    void Submit(Task task, std::string kind = {});
    /// Drops the tasks not yet started and waits for the running ones, which the caller
    /// has asked to end.
    void Stop();
    /// As many as a thread's transfers keep connections for.
    static constexpr std::size_t kKindsKept = 4;

    /// Threads started so far.
    int Threads() const;
    /// Threads waiting for a task.
    int IdleThreads() const;

private:
    struct Worker
    {
        std::condition_variable wake;
        Task task;                     ///< handed over while the thread waited, or at its start
        std::deque<std::string> kinds; ///< of the tasks it ran last, the latest first, each once
        std::thread thread;
    };

    void Work(Worker& worker);
    static void Ran(Worker& worker, std::string kind);
    Worker* TakeIdle(const std::string& kind);

    const int m_size;
    mutable std::mutex m_mutex;
    std::deque<std::pair<Task, std::string>> m_tasks; ///< waiting for a thread, with their kinds
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<Worker*> m_idle; ///< the thread freed last at the back
    bool m_stopping = false;
};

} // namespace qw
