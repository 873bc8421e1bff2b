/*
 * Carries finished checks from posting threads to an event loop: Post queues one and adds to an
 * eventfd counter, the notifier then calls Drain, and Drain passes the whole queue to the
 * callback.
 */
#include "watch/ResultHandOff.h"

#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qw {

ResultHandOff::ResultHandOff(Deliver deliver)
    : m_deliver(std::move(deliver)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_notifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { Drain(); });
}

void ResultHandOff::Post(FinishedCheck check)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(check));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
}

void ResultHandOff::Drain()
{
    std::uint64_t count = 0;
    // Resets the counter before the queue is taken: a post after the swap then wakes the loop
    // again, instead of waiting unseen.
    [[maybe_unused]] const auto read = ::read(m_wake.get(), &count, sizeof count);
    std::deque<FinishedCheck> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
    }
    m_deliver(batch);
}

} // namespace qw
