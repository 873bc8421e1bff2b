#pragma once
// Stops a script that runs too long. One thread per engine waits for the armed deadline
// and interrupts the engine when it passes, so an endless loop cannot freeze the window.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class QJSEngine;

namespace qw {

class ScriptWatchdog
{
public:
    explicit ScriptWatchdog(QJSEngine& engine);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    void Arm(std::chrono::milliseconds limit);
    /// Returns whether the deadline passed (and the engine was interrupted) since Arm.
    bool Disarm();

private:
    void Watch();

    QJSEngine& m_engine;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_fired = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qw
