#pragma once
// What the watch reads next, and when. Every book has its own next read, by the period and
// what its habits say (waitOf); every host has its own rounds over its books that are due,
// the book that has waited longest first (list order among equals), at its own pace: as
// many requests at once as the reader allows, the site's least interval between starts,
// and pauses after the host's failures. No host waits for another, except for a free
// worker when more hosts have work than there are workers.
//
// A failure stays where it happens. A book failure (one bad page) marks only that book, and
// the host goes on with its next book. A host failure (no connection, 429, 503, a requested
// wait, or two different books failing one after the other) pauses the host; afterwards it
// goes on with the rest of the same round, so no book is skipped because another failed.
//
// Pure bookkeeping: every call takes the time, so the tests drive it with a fake clock and
// the engine is a thin shell of timers and threads around it.

#include "watch/BookCheck.h"
#include "watch/BootClock.h"
#include "watch/HostPace.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qw {

struct ScheduleOptions
{
    int hostsAtOnce = 4;
    int requestsPerHost = 1;
    std::chrono::milliseconds firstPause = std::chrono::seconds(15);
    std::chrono::milliseconds longestPause = std::chrono::hours(4);
    /// A factor for each period, so that rounds never land on the same second; uniform in
    /// [0.9, 1.1] when empty.
    std::function<double()> jitter{};
    /// How long a book may wait after a read before the next, for a period (before jitter);
    /// the period itself when empty. A wait longer than the period is never jittered longer.
    std::function<std::chrono::milliseconds(std::uint64_t id, std::chrono::milliseconds period)> waitOf{};
};

/// How a request went, as far as the schedule cares.
struct CheckOutcome
{
    FailureScope scope = FailureScope::None;
    bool connection = false;                ///< a host failure of reaching the host
    std::chrono::milliseconds askedWait{0}; ///< Retry-After
    std::string reason;                     ///< in words (UTF-8)

    static CheckOutcome Of(const BookPageResult& result);
};

class HostSchedule
{
public:
    using Clock = BootClock;
    using TimePoint = Clock::time_point;

    struct Book
    {
        std::uint64_t id = 0;
        std::string host;
        /// Read only in a round CheckNow asks for, never by its own plan.
        bool paused = false;
        bool operator==(const Book&) const = default;
    };

    explicit HostSchedule(ScheduleOptions options = {});

    /// The books to watch, in list order. A book not seen before, or no longer paused, is read at once: it joins
    /// its host's running round, or starts one on a host that had none; its next read is
    /// then planned from now by its own wait, whatever the host's other books wait for.
    void SetBooks(const std::vector<Book>& books, TimePoint now);
    /// Time between the starts of two rounds of a host, jittered by up to 10% either way;
    /// zero turns re-checks off. Rounds under way keep going; the next ones follow this.
    void SetPeriod(std::chrono::milliseconds period, TimePoint now);
    /// The least time between the starts of two requests to `host` (and, one request at a
    /// time, between the end of one and the start of the next). Until it is first set, the
    /// host has one request in flight at most.
    void SetLeastInterval(const std::string& host, std::chrono::milliseconds interval);

    /// A round of all its books at once on every idle host, and one after the current on
    /// every busy host. The pauses the program set after failures end; a wait a host asked
    /// for stays.
    void CheckNow(TimePoint now);
    /// The book's habits changed (a new chapter, a finished book): its next read is planned
    /// again from the start of its last round.
    void Replan(std::uint64_t id);
    /// When the book is next due; absent while it is never re-read (re-checks off).
    std::optional<TimePoint> DueOf(std::uint64_t id) const;
    /// The requests to start now; each counts as in flight until Finished.
    std::vector<Book> Next(TimePoint now);
    /// The end of a request Next handed out. Unknown books (removed meanwhile) only free
    /// their host's place.
    void Finished(std::uint64_t id, const CheckOutcome& outcome, TimePoint now);
    /// The network came back: hosts paused only for want of a connection try again now (a
    /// good answer from any host does the same).
    void NetworkReturned(TimePoint now);
    /// The network is gone (the system says so): nothing is handed out until it returns, or
    /// for kNetworkWait at most, and a failure to reach a host within that hold uses up no
    /// book's second try in its round; after it, failures count as any.
    void NetworkLost(TimePoint now);
    /// The machine woke: while the network is still gone, the rounds that fell due wait for
    /// it, kNetworkWait at most from now.
    void Woke(TimePoint now);
    static constexpr std::chrono::minutes kNetworkWait{2};

    /// The earliest time at which Next may have something new to hand out, when anything
    /// waits on time: a round falling due, a pause or an interval ending.
    std::optional<TimePoint> NextWake(TimePoint now) const;
    /// A host's round is under way, or a request is in flight.
    bool Busy() const;
    /// Rounds a host has begun (the first sight of its books included).
    int RoundsBegun(const std::string& host) const;
    /// When the next round of `host` is due (its earliest book); absent with re-checks off.
    std::optional<TimePoint> NextRoundDue(const std::string& host) const;
    const HostPace& Pace() const { return m_pace; }

private:
    struct Host
    {
        std::vector<std::uint64_t> books; ///< in list order
        std::deque<std::uint64_t> queue;  ///< the current round's books still to read
        bool roundActive = false;
        int roundsBegun = 0;
        bool extraRound = false; ///< asked for while a round ran
        int inFlight = 0;
        std::optional<TimePoint> lastStart;
        std::optional<TimePoint> lastEnd;
        std::chrono::milliseconds leastInterval{0};
        bool rulesKnown = false;                      ///< the least interval was set
        std::optional<std::uint64_t> lastBookFailure; ///< the book of the host's latest result, when it failed
        std::set<std::uint64_t> retried;              ///< put back this round after a host failure
        int order = 0;                                ///< of its first book in the list
    };
    std::set<std::uint64_t> m_paused;

    /// Each book's next read: `due` was planned from the start of its last round.
    struct BookDue
    {
        std::optional<TimePoint> due; ///< none: never read yet, or re-checks off
        TimePoint roundStart{};
        double jitter = 1.0;
        std::chrono::milliseconds slack{0}; ///< how much earlier it may join a round
    };

    void StartDueRounds(TimePoint now);
    /// A round of the host's books that are due now (all of them with `all`).
    void BeginRound(Host& host, TimePoint now, bool all = false);
    std::optional<TimePoint> EarliestDue(const Host& host) const;
    BookDue Planned(std::uint64_t id, TimePoint from, double jitter) const;
    void EndRoundIfDone(Host& host, TimePoint now);
    bool MayStart(const std::string& name, const Host& host, TimePoint now, int activeHosts) const;
    std::optional<TimePoint> ReadyAt(const std::string& name, const Host& host) const;
    int RequestsAtOnce(const Host& host) const;
    double Jitter();

    ScheduleOptions m_options;
    HostPace m_pace;
    bool m_networkDown = false;
    TimePoint m_holdUntil{}; ///< while the network is down, nothing is handed out before this
    std::chrono::milliseconds m_period{0};
    std::map<std::string, Host> m_hosts;
    std::map<std::uint64_t, std::string> m_hostOf;   ///< every watched book
    std::map<std::uint64_t, BookDue> m_due;          ///< every watched book
    std::map<std::uint64_t, std::string> m_inFlight; ///< books handed out, watched or not
    std::map<std::uint64_t, TimePoint> m_lastAsked;  ///< when each watched book was last handed out
};

} // namespace qw
