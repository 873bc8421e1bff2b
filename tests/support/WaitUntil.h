#pragma once
// Lets the event loop of the test's thread run until a condition holds: results of the
// background checks reach the window as queued calls, which only a running loop delivers.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace qw::test {

/// Handles events until `done` holds (true) or `limit` passes (false).
template <typename Predicate> bool WaitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace qw::test
