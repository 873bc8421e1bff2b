#pragma once
// How politely the program treats each site: a host that failed is left alone for a while
// that doubles with each failure in a row (up to a cap), a host that asked to be left alone
// (Retry-After) is left alone until then (up to a day), and a good answer ends the doubling.
// A pause in force is never shortened by a later failure.
// Pure bookkeeping on the clock the caller reads, so it can be tested without waiting.

#include "text/Text.h"
#include "watch/BootClock.h"

#include <chrono>
#include <map>
#include <string>

namespace qw {

class HostPace
{
public:
    using Clock = BootClock;

    HostPace(std::chrono::milliseconds firstPause, std::chrono::milliseconds longestPause)
        : m_firstPause(firstPause), m_longestPause(longestPause)
    {
    }

    /// A good answer: the doubling starts again. A pause in force stays: another request
    /// that was under way when the host asked for a wait does not cancel the wait.
    void RecordAnswer(const std::string& host);
    /// A failure (`reason` in words, UTF-8), with the wait the host asked for, if any;
    /// `connection` when the host could not be reached at all.
    void RecordFailure(const std::string& host, const std::string& reason, Clock::time_point now,
                       std::chrono::milliseconds askedWait = std::chrono::milliseconds::zero(),
                       bool connection = false);
    /// The network is back: hosts paused only because they could not be reached may be
    /// asked again from `now`. A host that asked for a wait keeps it.
    void EndConnectionPauses(Clock::time_point now);
    /// The reader asked for a check now: the pauses the program set itself after failures
    /// end at `now`; a wait a host asked for (Retry-After) stays. The doubling goes on.
    void EndOwnPauses(Clock::time_point now);

    bool Paused(const std::string& host, Clock::time_point now) const;
    /// When the host may be asked again; the clock's epoch when it is not paused.
    Clock::time_point PausedUntil(const std::string& host) const;
    /// The reason of the failure that paused it.
    std::string LastFailure(const std::string& host) const;
    int FailuresInARow(const std::string& host) const;

private:
    struct State
    {
        int failures = 0;
        Clock::time_point ownUntil{};   ///< the program's own pause after failures
        Clock::time_point askedUntil{}; ///< the wait the host asked for
        std::string reason;
        bool connectionOnly = true; ///< every failure of the streak was one of reaching the host
    };
    std::chrono::milliseconds m_firstPause;
    std::chrono::milliseconds m_longestPause;
    std::map<std::string, State> m_hosts;
};

/// The host part of a book address that the pace and the one-at-a-time rule go by:
/// lower-case "host:port" with the scheme's port; the address itself when it has no host.
std::string HostKey(TextView address);

} // namespace qw
