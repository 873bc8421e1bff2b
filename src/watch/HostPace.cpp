#include "watch/HostPace.h"

#include "text/HttpAddress.h"
#include "text/TextSearch.h"

#include <algorithm>

namespace qw {

void HostPace::RecordAnswer(const std::string& host)
{
    const auto found = m_hosts.find(host);
    if (found == m_hosts.end())
        return;
    found->second.failures = 0;
    found->second.connectionOnly = true;
}

void HostPace::RecordFailure(const std::string& host, const std::string& reason, Clock::time_point now,
                             std::chrono::milliseconds askedWait, bool connection)
{
    State& state = m_hosts[host];
    state.failures = std::min(state.failures + 1, 62);
    state.reason = reason;
    state.connectionOnly = state.connectionOnly && connection && askedWait.count() == 0;
    // Doubling from the first pause; the shift stops long before it could overflow.
    auto pause = m_firstPause;
    for (int i = 1; i < state.failures && pause < m_longestPause; ++i)
        pause *= 2;
    pause = std::min(pause, m_longestPause);
    // A site's own wish is honoured up to a day, so a silly date cannot stop the watch for good.
    const auto asked = std::clamp<std::chrono::milliseconds>(askedWait, {}, std::chrono::hours(24));
    // Several requests may be under way when a host fails: a later, milder failure (a 503
    // after a 429 that asked for an hour) lengthens a pause but never cuts it short.
    state.ownUntil = std::max(state.ownUntil, now + pause);
    if (asked.count() > 0)
        state.askedUntil = std::max(state.askedUntil, now + asked);
}

void HostPace::EndConnectionPauses(Clock::time_point now)
{
    for (auto& [host, state] : m_hosts) {
        if (state.failures > 0 && state.connectionOnly && state.ownUntil > now)
            state.ownUntil = now;
    }
}

void HostPace::EndOwnPauses(Clock::time_point now)
{
    for (auto& [host, state] : m_hosts)
        state.ownUntil = std::min(state.ownUntil, now);
}

bool HostPace::Paused(const std::string& host, Clock::time_point now) const
{
    return PausedUntil(host) > now;
}

HostPace::Clock::time_point HostPace::PausedUntil(const std::string& host) const
{
    const auto found = m_hosts.find(host);
    return found == m_hosts.end() ? Clock::time_point{} : std::max(found->second.ownUntil, found->second.askedUntil);
}

std::string HostPace::LastFailure(const std::string& host) const
{
    const auto found = m_hosts.find(host);
    return found == m_hosts.end() ? std::string() : found->second.reason;
}

int HostPace::FailuresInARow(const std::string& host) const
{
    const auto found = m_hosts.find(host);
    return found == m_hosts.end() ? 0 : found->second.failures;
}

std::string HostKey(TextView address)
{
    const std::optional<HttpAddress> parsed = CrackHttpAddress(address);
    if (!parsed)
        return std::string(address);
    return FoldedAscii(parsed->host) + ":" + std::to_string(parsed->port);
}

} // namespace qw
