#include "watch/HostSchedule.h"

#include <algorithm>
#include <random>

namespace qw {

CheckOutcome CheckOutcome::Of(const BookPageResult& result)
{
    CheckOutcome outcome;
    outcome.scope = result.found ? FailureScope::None : result.scope;
    outcome.connection = !result.found && result.connectionFailure;
    if (!result.found && result.retryAfter)
        outcome.askedWait = std::chrono::duration_cast<std::chrono::milliseconds>(*result.retryAfter);
    outcome.reason = result.reason;
    return outcome;
}

HostSchedule::HostSchedule(ScheduleOptions options)
    : m_options(std::move(options)), m_pace(m_options.firstPause, m_options.longestPause)
{
    if (!m_options.jitter) {
        m_options.jitter = [random = std::mt19937(std::random_device{}())]() mutable {
            return std::uniform_real_distribution<double>(0.9, 1.1)(random);
        };
    }
    m_options.hostsAtOnce = std::max(1, m_options.hostsAtOnce);
    m_options.requestsPerHost = std::max(1, m_options.requestsPerHost);
}

void HostSchedule::SetBooks(const std::vector<Book>& books, TimePoint now)
{
    std::map<std::uint64_t, std::string> hostOf;
    std::set<std::uint64_t> paused;
    for (const Book& book : books) {
        hostOf.emplace(book.id, book.host);
        if (book.paused)
            paused.insert(book.id);
    }
    for (auto& [name, host] : m_hosts) {
        host.books.clear();
        std::erase_if(host.queue, [&](std::uint64_t id) { return !hostOf.contains(id) || paused.contains(id); });
    }
    const std::set<std::uint64_t> wasPaused = std::exchange(m_paused, std::move(paused));
    std::map<std::string, std::vector<std::uint64_t>> fresh;
    int order = 0;
    for (const Book& book : books) {
        Host& host = m_hosts[book.host];
        if (host.books.empty())
            host.order = order++;
        host.books.push_back(book.id);
        if (book.paused)
            m_due[book.id].due.reset();
        else if (!m_hostOf.contains(book.id) || wasPaused.contains(book.id))
            fresh[book.host].push_back(book.id);
    }
    m_hostOf = std::move(hostOf);
    std::erase_if(m_due, [&](const auto& entry) { return !m_hostOf.contains(entry.first); });
    std::erase_if(m_lastAsked, [&](const auto& entry) { return !m_hostOf.contains(entry.first); });
    for (auto& [name, ids] : fresh) {
        Host& host = m_hosts[name];
        if (host.roundsBegun == 0) {
            BeginRound(host, now); // a new host: its first round is its books' first sight
            continue;
        }
        // New books of a known host are read at once, and then as their own habits say: a
        // host whose other books are finished or quiet must not hold a new one back a day.
        const double jitter = Jitter();
        for (const std::uint64_t id : ids)
            m_due[id] = Planned(id, now, jitter);
        host.queue.insert(host.queue.end(), ids.begin(), ids.end());
        host.roundActive = true;
    }
    for (auto& [name, host] : m_hosts)
        EndRoundIfDone(host, now);
}

void HostSchedule::SetPeriod(std::chrono::milliseconds period, TimePoint now)
{
    m_period = std::max(period, std::chrono::milliseconds::zero());
    for (auto& [name, host] : m_hosts) {
        const double jitter = Jitter(); // one for the host: its books stay together
        for (const std::uint64_t id : host.books)
            m_due[id] = Planned(id, now, jitter);
    }
}

void HostSchedule::Replan(std::uint64_t id)
{
    const auto found = m_due.find(id);
    if (found != m_due.end() && found->second.due)
        found->second = Planned(id, found->second.roundStart, found->second.jitter);
}

std::optional<HostSchedule::TimePoint> HostSchedule::DueOf(std::uint64_t id) const
{
    const auto found = m_due.find(id);
    return found == m_due.end() ? std::nullopt : found->second.due;
}

void HostSchedule::SetLeastInterval(const std::string& host, std::chrono::milliseconds interval)
{
    Host& known = m_hosts[host];
    known.leastInterval = interval;
    known.rulesKnown = true;
}

void HostSchedule::CheckNow(TimePoint now)
{
    m_pace.EndOwnPauses(now);
    for (auto& [name, host] : m_hosts) {
        if (host.books.empty())
            continue;
        if (host.roundActive)
            host.extraRound = true;
        else
            BeginRound(host, now, true);
    }
}

void HostSchedule::StartDueRounds(TimePoint now)
{
    for (auto& [name, host] : m_hosts) {
        if (host.roundActive || host.books.empty())
            continue;
        if (const auto due = EarliestDue(host); due && *due <= now)
            BeginRound(host, now);
    }
}

std::vector<HostSchedule::Book> HostSchedule::Next(TimePoint now)
{
    StartDueRounds(now);
    if (m_networkDown && now < m_holdUntil)
        return {}; // every request would fail for want of a network: the rounds wait for it
    int activeHosts = 0;
    for (const auto& [name, host] : m_hosts)
        activeHosts += host.inFlight > 0 ? 1 : 0;
    std::vector<Book> out;
    for (;;) {
        // Of the hosts that may send, the one that has waited longest goes first, so that
        // a host with many books cannot keep a worker from the others.
        std::string chosen;
        const Host* best = nullptr;
        for (const auto& [name, host] : m_hosts) {
            if (!MayStart(name, host, now, activeHosts))
                continue;
            if (!best || host.lastStart < best->lastStart ||
                (host.lastStart == best->lastStart && host.order < best->order)) {
                best = &host;
                chosen = name;
            }
        }
        if (!best)
            break;
        Host& host = m_hosts[chosen];
        const std::uint64_t id = host.queue.front();
        host.queue.pop_front();
        if (host.inFlight++ == 0)
            ++activeHosts;
        host.lastStart = now;
        m_lastAsked[id] = now;
        m_inFlight[id] = chosen;
        out.push_back({id, chosen});
    }
    return out;
}

void HostSchedule::Finished(std::uint64_t id, const CheckOutcome& outcome, TimePoint now)
{
    const auto flying = m_inFlight.find(id);
    if (flying == m_inFlight.end())
        return;
    const std::string name = flying->second;
    m_inFlight.erase(flying);
    Host& host = m_hosts[name];
    --host.inFlight;
    host.lastEnd = now;
    const auto watched = m_hostOf.find(id);
    const bool stillWatched = watched != m_hostOf.end() && watched->second == name;
    switch (outcome.scope) {
    case FailureScope::None:
        m_pace.RecordAnswer(name);
        // A good answer from anywhere says the line works: hosts paused only for failing to
        // connect (an outage of the provider while the Wi-Fi stayed up) are asked again now.
        m_pace.EndConnectionPauses(now);
        host.lastBookFailure.reset();
        break;
    case FailureScope::Book:
        if (!stillWatched)
            break;
        // One bad page is the book's; two different books in a row say the site is in trouble.
        if (host.lastBookFailure && *host.lastBookFailure != id) {
            m_pace.RecordFailure(name, outcome.reason, now);
            host.lastBookFailure.reset();
        } else {
            host.lastBookFailure = id;
        }
        break;
    case FailureScope::Host:
        m_pace.RecordFailure(name, outcome.reason, now, outcome.askedWait, outcome.connection);
        host.lastBookFailure.reset();
        // The book was not really read: once more in this round, after another book, so a
        // page that makes the host fail does not come first again after the pause. While the
        // round is held for the network no host could be reached, and that costs the book
        // nothing; after the hold, a failure counts as any (the system may say "down" all
        // session long while the link works, and a dead domain must not keep a round going).
        if (stillWatched && host.roundActive &&
            ((m_networkDown && now < m_holdUntil && outcome.connection) || host.retried.insert(id).second))
            host.queue.insert(host.queue.begin() + std::min<std::ptrdiff_t>(1, std::ssize(host.queue)), id);
        break;
    }
    EndRoundIfDone(host, now);
}

void HostSchedule::NetworkReturned(TimePoint now)
{
    m_networkDown = false;
    m_pace.EndConnectionPauses(now);
}

void HostSchedule::NetworkLost(TimePoint now)
{
    if (!m_networkDown)
        m_holdUntil = now + kNetworkWait;
    m_networkDown = true;
}

void HostSchedule::Woke(TimePoint now)
{
    if (m_networkDown)
        m_holdUntil = now + kNetworkWait;
}

std::optional<HostSchedule::TimePoint> HostSchedule::NextWake(TimePoint now) const
{
    std::optional<TimePoint> earliest;
    auto consider = [&](TimePoint at) {
        if (!earliest || at < *earliest)
            earliest = at;
    };
    for (const auto& [name, host] : m_hosts) {
        if (host.books.empty())
            continue;
        if (const auto due = EarliestDue(host); !host.roundActive && due)
            consider(std::max(*due, now));
        if (host.roundActive && !host.queue.empty() && host.inFlight < RequestsAtOnce(host)) {
            if (const auto ready = ReadyAt(name, host); ready && *ready > now)
                consider(*ready);
        }
    }
    // Held for the network: nothing before the hold ends, and then a look in any case.
    if (m_networkDown && now < m_holdUntil)
        return m_holdUntil;
    return earliest;
}

bool HostSchedule::Busy() const
{
    return !m_inFlight.empty() ||
           std::any_of(m_hosts.begin(), m_hosts.end(), [](const auto& entry) { return entry.second.roundActive; });
}

int HostSchedule::RoundsBegun(const std::string& host) const
{
    const auto found = m_hosts.find(host);
    return found == m_hosts.end() ? 0 : found->second.roundsBegun;
}

std::optional<HostSchedule::TimePoint> HostSchedule::NextRoundDue(const std::string& host) const
{
    const auto found = m_hosts.find(host);
    return found == m_hosts.end() ? std::nullopt : EarliestDue(found->second);
}

void HostSchedule::BeginRound(Host& host, TimePoint now, bool all)
{
    // Books due a moment later go now too: one round, one wake-up.
    const double jitter = Jitter();
    host.queue.clear();
    for (const std::uint64_t id : host.books) {
        BookDue& book = m_due[id];
        if (!all && ((book.due && *book.due > now + book.slack) || m_paused.contains(id)))
            continue;
        host.queue.push_back(id);
        book = Planned(id, now, jitter);
    }
    // The book that has waited longest goes first: a round that takes most of a period (a
    // busy day, pauses) must not always leave the same books last.
    const auto askedAt = [&](std::uint64_t id) {
        const auto found = m_lastAsked.find(id);
        return found == m_lastAsked.end() ? std::optional<TimePoint>() : std::optional(found->second);
    };
    std::stable_sort(host.queue.begin(), host.queue.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return askedAt(a) < askedAt(b); });
    host.roundActive = !host.queue.empty() || host.inFlight > 0;
    host.extraRound = false;
    host.retried.clear();
    ++host.roundsBegun;
}

std::optional<HostSchedule::TimePoint> HostSchedule::EarliestDue(const Host& host) const
{
    std::optional<TimePoint> earliest;
    for (const std::uint64_t id : host.books) {
        const auto found = m_due.find(id);
        if (found != m_due.end() && found->second.due && (!earliest || *found->second.due < *earliest))
            earliest = found->second.due;
    }
    return earliest;
}

HostSchedule::BookDue HostSchedule::Planned(std::uint64_t id, TimePoint from, double jitter) const
{
    if (m_period.count() <= 0 || m_paused.contains(id))
        return {std::nullopt, from, jitter, {}};
    const std::chrono::milliseconds wait = m_options.waitOf ? m_options.waitOf(id, m_period) : m_period;
    // A long wait is a bound (four periods for a book that keeps its hours): never longer.
    const double factor = wait > m_period ? std::min(jitter, 1.0) : jitter;
    const auto jittered = std::chrono::milliseconds(static_cast<long long>(static_cast<double>(wait.count()) * factor));
    // A book may join a round a twentieth of its wait early (a minute at most), so books due
    // close together are read in one round, without reading any much sooner than it should be.
    return {from + jittered, from, jitter, std::min<std::chrono::milliseconds>(wait / 20, std::chrono::minutes(1))};
}

void HostSchedule::EndRoundIfDone(Host& host, TimePoint now)
{
    if (!host.roundActive || !host.queue.empty() || host.inFlight > 0)
        return;
    host.roundActive = false;
    // A round that fell due, or was asked for, while this one ran starts as it ends.
    if (host.books.empty())
        return;
    if (host.extraRound)
        BeginRound(host, now, true);
    else if (const auto due = EarliestDue(host); due && *due <= now)
        BeginRound(host, now);
}

bool HostSchedule::MayStart(const std::string& name, const Host& host, TimePoint now, int activeHosts) const
{
    if (host.queue.empty() || host.inFlight >= RequestsAtOnce(host))
        return false;
    if (host.inFlight == 0 && activeHosts >= m_options.hostsAtOnce)
        return false;
    const auto ready = ReadyAt(name, host);
    return !ready || *ready <= now;
}

int HostSchedule::RequestsAtOnce(const Host& host) const
{
    // A host's least interval comes with the result of its first page: until then one
    // request at a time, so a site that asks for a pause between pages never gets several.
    return host.rulesKnown ? m_options.requestsPerHost : 1;
}

std::optional<HostSchedule::TimePoint> HostSchedule::ReadyAt(const std::string& name, const Host& host) const
{
    std::optional<TimePoint> ready;
    auto atLeast = [&](TimePoint at) { ready = ready ? std::max(*ready, at) : at; };
    if (const TimePoint until = m_pace.PausedUntil(name); until != TimePoint{})
        atLeast(until);
    if (host.leastInterval.count() > 0) {
        if (host.lastStart)
            atLeast(*host.lastStart + host.leastInterval);
        if (m_options.requestsPerHost == 1 && host.lastEnd)
            atLeast(*host.lastEnd + host.leastInterval);
    }
    return ready;
}

double HostSchedule::Jitter()
{
    return std::clamp(m_options.jitter(), 0.9, 1.1);
}

} // namespace qw
