/*
 * Checks which thread a worker pool gives a task to, and what happens to tasks when it stops. A
 * task's kind names its site, and the pool prefers a free thread that served that site lately,
 * then the thread freed last, and starts a new one only when none is free. Thread ids show the
 * choice, so the tests wait for the threads to be idle before submitting the next task.
 */
#include "watch/WorkerPool.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qw {
namespace {

using namespace std::chrono_literals;

// The thread a task of `kind` ran on.
std::thread::id RunOn(WorkerPool& pool, const std::string& kind)
{
    // The task refers to this local promise, which works because the function blocks in get until
    // the task has set it.
    std::promise<std::thread::id> ran;
    std::future<std::thread::id> thread = ran.get_future();
    pool.Submit([&ran] { ran.set_value(std::this_thread::get_id()); }, kind);
    return thread.get();
}

TEST(WorkerPool, ASitesNextTaskGoesToTheThreadThatRanItsLastOne)
{
    WorkerPool pool(3);
    // Three sites at once: three threads, one per site.
    std::map<std::string, std::thread::id> threadOf;
    std::mutex mutex;
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    for (const char* site : {"a:80", "b:80", "c:80"}) {
        pool.Submit(
            [&, site] {
                {
                    std::lock_guard lock(mutex);
                    threadOf[site] = std::this_thread::get_id();
                }
                ++started;
                // Each task keeps its thread busy until all three have started; otherwise a quick
                // first task could free its thread for the next site.
                while (!release)
                    std::this_thread::yield();
            },
            site);
    }
    ASSERT_TRUE(test::WaitUntil([&] { return started == 3; }));
    release = true;
    ASSERT_TRUE(test::WaitUntil([&] { return pool.IdleThreads() == 3; }));
    ASSERT_EQ(pool.Threads(), 3);

    // Then one at a time, in another order: each goes back to its site's thread.
    for (const char* site : {"c:80", "a:80", "b:80", "b:80", "c:80"}) {
        EXPECT_EQ(RunOn(pool, site), threadOf[site]) << site;
        // RunOn returns from inside the task, before the thread counts as idle. Without this wait
        // the next task might find its site's thread still busy.
        ASSERT_TRUE(test::WaitUntil([&] { return pool.IdleThreads() == 3; }));
    }
    EXPECT_EQ(pool.Threads(), 3);
}

TEST(WorkerPool, AThreadRemembersTheSitesOfItsLastFourTasks)
{
    WorkerPool pool(2);
    // Two sites at once: two threads.
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    for (const char* site : {"a:80", "e:80"})
        pool.Submit(
            [&] {
                ++started;
                while (!release)
                    std::this_thread::yield();
            },
            site);
    ASSERT_TRUE(test::WaitUntil([&] { return started == 2; }));
    release = true;
    ASSERT_TRUE(test::WaitUntil([&] { return pool.IdleThreads() == 2; }));
    const auto run = [&](const char* site) {
        const std::thread::id thread = RunOn(pool, site);
        EXPECT_TRUE(test::WaitUntil([&] { return pool.IdleThreads() == 2; }));
        return thread;
    };
    const std::thread::id a = run("a:80");
    const std::thread::id e = run("e:80");
    ASSERT_NE(a, e);
    // Makes thread a the one freed last, so the new sites below go to it and not to e.
    run("a:80");
    for (const char* site : {"b:80", "c:80", "d:80"}) // new sites: the thread freed last
        EXPECT_EQ(run(site), a) << site;
    // Besides checking e, this makes e the thread freed last, so that a:80 returning to thread a
    // next can only come from memory.
    EXPECT_EQ(run("e:80"), e);
    EXPECT_EQ(run("a:80"), a) << "three other sites since, the connection still kept; not the thread freed last";
    for (const char* site : {"f:80", "g:80", "h:80", "i:80"})
        EXPECT_EQ(run(site), a) << site;
    EXPECT_EQ(run("e:80"), e);
    // Thread a's last four tasks are now f, g, h and i, so no thread knows a:80 any more.
    EXPECT_EQ(run("a:80"), e) << "four other sites since: forgotten, and the thread freed last takes it";
}

TEST(WorkerPool, ANewSiteTakesAFreeThreadBeforeStartingAnother)
{
    WorkerPool pool(3);
    const std::thread::id first = RunOn(pool, "a:80");
    ASSERT_TRUE(test::WaitUntil([&] { return pool.IdleThreads() == 1; }));
    EXPECT_EQ(RunOn(pool, "b:80"), first);
    ASSERT_TRUE(test::WaitUntil([&] { return pool.IdleThreads() == 1; }));
    // A task without a site also takes the free thread.
    EXPECT_EQ(RunOn(pool, ""), first);
    EXPECT_EQ(pool.Threads(), 1);
}

TEST(WorkerPool, StopDropsWaitingTasksAndWaitsForRunningOnes)
{
    WorkerPool pool(1);
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> queuedRan{false};
    pool.Submit([&] {
        running = true;
        // The caller of Stop asks a running task to end; here it ends once the pool has
        // stopped taking tasks (it then counts no threads).
        while (pool.Threads() != 0)
            std::this_thread::yield();
        // Gives a Stop that did not wait time to return while finished is still false.
        std::this_thread::sleep_for(20ms);
        finished = true;
    });
    // The pool's only thread must be inside the first task, so that the second is surely still
    // waiting when Stop is called.
    ASSERT_TRUE(test::WaitUntil([&] { return running.load(); }));
    pool.Submit([&] { queuedRan = true; }, "b:80");
    pool.Stop();
    EXPECT_TRUE(finished) << "Stop returned before the running task ended";
    EXPECT_FALSE(queuedRan) << "a task that had not started ran after Stop";
    // A task submitted after Stop is dropped, and no thread is started for it.
    pool.Submit([&] { queuedRan = true; });
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(pool.Threads(), 0);
}

} // namespace
} // namespace qw
