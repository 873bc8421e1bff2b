/*
 * Runs a background thread that sleeps until Arm sets a deadline, then interrupts the engine
 * unless Disarm clears that deadline first. One mutex guards the deadline and both flags.
 */
#include "script/ScriptWatchdog.h"

#include <QJSEngine>

namespace qw {

ScriptWatchdog::ScriptWatchdog(QJSEngine& engine) : m_engine(engine), m_thread([this] { Watch(); }) {}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ScriptWatchdog::Arm(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_fired = false;
    }
    m_wake.notify_all();
}

bool ScriptWatchdog::Disarm()
{
    std::lock_guard lock(m_mutex);
    m_deadline.reset();
    const bool fired = m_fired;
    m_fired = false;
    // An interrupt left set would stop the next script too, so it is taken back here.
    if (fired)
        m_engine.setInterrupted(false);
    return fired;
}

void ScriptWatchdog::Watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_deadline) {
            m_wake.wait(lock);
            continue;
        }
        // Arm or Disarm may have changed the deadline during the wait, so a timeout alone is no
        // proof: the current deadline is checked again.
        if (m_wake.wait_until(lock, *m_deadline) == std::cv_status::timeout && m_deadline &&
            std::chrono::steady_clock::now() >= *m_deadline) {
            m_engine.setInterrupted(true); // thread-safe: the engine checks it while it runs
            m_fired = true;
            m_deadline.reset();
        }
    }
}

} // namespace qw
