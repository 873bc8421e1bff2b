#pragma once
// Brings what the worker threads finish back to the thread that made the hand-off. Workers
// post into a locked queue and write to an eventfd; the event loop of the owning thread
// wakes on the descriptor, takes the whole queue at once and delivers it, so nothing a
// worker made is handed over behind the queue's lock and a burst of results wakes it once.

#include "storage/FileDescriptor.h"
#include "watch/BookCheck.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qw {

/// A page read on a worker, on its way back.
struct FinishedCheck
{
    std::uint64_t id = 0;
    BookPageResult page;
    int leastIntervalSeconds = 0; ///< the site's, as its rule said when the page was read
    std::string ruleKey;          ///< which rule read it (RuleKey)
    std::string sourceNote;       ///< why the book's own source did not read it (UTF-8); ""
};

class ResultHandOff
{
public:
    using Deliver = std::function<void(std::deque<FinishedCheck>& batch)>;

    /// `deliver` runs on the constructing thread, from its event loop.
    explicit ResultHandOff(Deliver deliver);
    ResultHandOff(const ResultHandOff&) = delete;
    ResultHandOff& operator=(const ResultHandOff&) = delete;

    /// Called on any thread.
    void Post(FinishedCheck check);

private:
    void Drain();

    Deliver m_deliver;
    std::mutex m_mutex;
    std::deque<FinishedCheck> m_queue;
    FileDescriptor m_wake;
    QObject m_context;
    std::unique_ptr<QSocketNotifier> m_notifier; // last: gone first, before the descriptor it watches
};

} // namespace qw
