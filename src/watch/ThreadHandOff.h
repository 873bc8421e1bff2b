#pragma once
// Brings what other threads finish back to the thread that made the hand-off. They post into
// a locked queue and write to an eventfd; the event loop of the owning thread wakes on the
// descriptor, takes the whole queue at once and delivers it, so nothing another thread made
// is handed over behind the queue's lock and a burst of posts wakes it once. Nothing is
// delivered once the hand-off is gone.

#include "storage/FileDescriptor.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qw {

template <typename T> class ThreadHandOff
{
public:
    using Deliver = std::function<void(std::deque<T>& batch)>;

    /// `deliver` runs on the constructing thread, from its event loop.
    explicit ThreadHandOff(Deliver deliver)
        : m_deliver(std::move(deliver)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        m_notifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { Drain(); });
    }
    ThreadHandOff(const ThreadHandOff&) = delete;
    ThreadHandOff& operator=(const ThreadHandOff&) = delete;

    /// Called on any thread.
    void Post(T item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(item));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    }

private:
    void Drain()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(m_wake.get(), &count, sizeof count);
        std::deque<T> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_queue);
        }
        m_deliver(batch);
    }

    Deliver m_deliver;
    std::mutex m_mutex;
    std::deque<T> m_queue;
    FileDescriptor m_wake;
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_notifier; // last: gone first, before the descriptor it watches
};

} // namespace qw
