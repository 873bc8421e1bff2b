#include "watch/HostSchedule.h"

#include "FlakyDay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qw {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

CheckOutcome Good()
{
    return {};
}

CheckOutcome BookFailure(const char* reason = "HTTP 404 Not Found")
{
    return {.scope = FailureScope::Book, .reason = reason};
}

CheckOutcome Unreachable(const char* reason = "连接被拒绝")
{
    return {.scope = FailureScope::Host, .connection = true, .reason = reason};
}

CheckOutcome AskedToWait(std::chrono::milliseconds wait, const char* reason = "HTTP 429 Too Many Requests")
{
    return {.scope = FailureScope::Host, .askedWait = wait, .reason = reason};
}

/// A schedule on a fake clock. Books are named "<host><number>": "a1" is a book of host "a".
class Schedule
{
public:
    explicit Schedule(ScheduleOptions options = {})
        : m_schedule([&] {
              options.jitter = [] { return 1.0; };
              return options;
          }())
    {
    }

    void Watch(const Names& names)
    {
        std::vector<HostSchedule::Book> books;
        for (const std::string& name : names) {
            if (!m_ids.contains(name)) {
                m_ids[name] = m_ids.size() + 1;
                m_names[m_ids[name]] = name;
            }
            books.push_back({m_ids[name], name.substr(0, 1)});
        }
        m_schedule.SetBooks(books, now);
    }

    /// The books the schedule starts now.
    Names Take()
    {
        Names names;
        for (const HostSchedule::Book& book : m_schedule.Next(now))
            names.push_back(m_names.at(book.id));
        return names;
    }

    void Answer(const std::string& name, const CheckOutcome& outcome = Good())
    {
        m_schedule.Finished(m_ids.at(name), outcome, now);
    }

    /// Takes and answers (as `answer` says) until nothing more starts now; the books in
    /// the order they were read.
    Names ReadAll(const std::map<std::string, CheckOutcome>& answers = {})
    {
        Names read;
        for (Names started = Take(); !started.empty(); started = Take()) {
            for (const std::string& name : started) {
                read.push_back(name);
                const auto answer = answers.find(name);
                Answer(name, answer == answers.end() ? Good() : answer->second);
            }
        }
        return read;
    }

    void Advance(std::chrono::milliseconds by) { now += by; }
    /// Moves the clock to the schedule's next wake, if it has one before `limit`.
    bool AdvanceToWake(std::chrono::milliseconds limit)
    {
        const auto wake = m_schedule.NextWake(now);
        if (!wake || *wake - now > limit)
            return false;
        now = *wake;
        return true;
    }

    HostSchedule::TimePoint now = HostSchedule::TimePoint(1000h);
    HostSchedule& operator*() { return m_schedule; }
    HostSchedule* operator->() { return &m_schedule; }

private:
    HostSchedule m_schedule;
    std::map<std::string, std::uint64_t> m_ids;
    std::map<std::uint64_t, std::string> m_names;
};

TEST(FailureScope, WhoseFailureItIs)
{
    struct Case
    {
        const char* name;
        TransferFault fault;
        int status;
        bool askedToWait;
        FailureScope scope;
    };
    const Case cases[] = {
        {"404", TransferFault::None, 404, false, FailureScope::Book},
        {"410", TransferFault::None, 410, false, FailureScope::Book},
        {"500", TransferFault::None, 500, false, FailureScope::Book},
        {"502", TransferFault::None, 502, false, FailureScope::Book},
        {"a final 304", TransferFault::None, 304, false, FailureScope::Book},
        {"429", TransferFault::None, 429, false, FailureScope::Host},
        {"503", TransferFault::None, 503, false, FailureScope::Host},
        {"500 with Retry-After", TransferFault::None, 500, true, FailureScope::Host},
        {"page silent for the time-out", TransferFault::Silent, 0, false, FailureScope::Book},
        {"too slow", TransferFault::TooSlow, 200, false, FailureScope::Book},
        {"over the overall limit", TransferFault::OverLimit, 200, false, FailureScope::Book},
        {"body cut short", TransferFault::CutShort, 200, false, FailureScope::Book},
        {"page too large", TransferFault::TooLarge, 200, false, FailureScope::Book},
        {"too many redirects", TransferFault::TooManyRedirects, 302, false, FailureScope::Book},
        {"refused", TransferFault::Refused, 0, false, FailureScope::Host},
        {"reset before any response", TransferFault::Reset, 0, false, FailureScope::Host},
        {"connect time-out", TransferFault::ConnectTimeout, 0, false, FailureScope::Host},
        {"name lookup", TransferFault::LookupFailed, 0, false, FailureScope::Host},
        {"TLS", TransferFault::Tls, 0, false, FailureScope::Host},
        {"a 429 whose body broke off", TransferFault::CutShort, 429, false, FailureScope::Host},
        {"a 503 whose body came too slowly", TransferFault::TooSlow, 503, false, FailureScope::Host},
        {"a 500 asking for a wait, too large", TransferFault::TooLarge, 500, true, FailureScope::Host},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ScopeOfFailure(row.fault, row.status, row.askedToWait), row.scope) << row.name;
}

TEST(HostSchedule, ABookFailureMarksTheBookAndAHostFailurePausesTheHost)
{
    struct Case
    {
        const char* name;
        CheckOutcome outcome;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {"good", Good(), 0ms},
        {"404", BookFailure("HTTP 404 Not Found"), 0ms},
        {"500", BookFailure("HTTP 500 Internal Server Error"), 0ms},
        {"no chapter", BookFailure("页面上没有找到章节"), 0ms},
        {"a rule that fails", BookFailure("规则未匹配"), 0ms},
        {"refused", Unreachable(), 15s},
        {"429 without a wait", AskedToWait(0ms), 15s},
        {"503 asking for a minute", AskedToWait(1min, "HTTP 503 Service Unavailable"), 1min},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Schedule schedule;
        schedule.Watch({"a1", "a2", "a3", "b1"});
        ASSERT_EQ(schedule.Take(), (Names{"a1", "b1"}));
        schedule.Answer("b1");
        schedule.Answer("a1", row.outcome);
        if (row.pause == 0ms) {
            EXPECT_EQ(schedule.Take(), Names{"a2"}) << "the host goes on at once";
            continue;
        }
        EXPECT_EQ(schedule.Take(), Names{});
        EXPECT_EQ(schedule->NextWake(schedule.now), schedule.now + row.pause);
        schedule.Advance(row.pause - 1ms);
        EXPECT_EQ(schedule.Take(), Names{});
        schedule.Advance(1ms);
        EXPECT_EQ(schedule.Take(), Names{"a2"}) << "the round goes on, with a book other than the one that failed";
    }
}

TEST(HostSchedule, TwoDifferentBooksFailingOneAfterTheOtherPauseTheHost)
{
    Schedule schedule;
    schedule.Watch({"a1", "a2", "a3", "a4"});
    EXPECT_EQ(schedule.ReadAll({{"a1", BookFailure()}, {"a3", BookFailure()}}), (Names{"a1", "a2", "a3", "a4"}))
        << "a good page between two failures keeps the host going";

    schedule->CheckNow(schedule.now);
    EXPECT_EQ(schedule.ReadAll({{"a1", BookFailure()}, {"a2", BookFailure()}}), (Names{"a1", "a2"}));
    EXPECT_TRUE(schedule->Pace().Paused("a", schedule.now));
    schedule.Advance(15s);
    EXPECT_EQ(schedule.ReadAll(), (Names{"a3", "a4"})) << "neither bad page is read again in this round";

    // One book that keeps failing, round after round, is that book's trouble alone.
    Schedule single;
    single.Watch({"a1"});
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(single.ReadAll({{"a1", BookFailure()}}), Names{"a1"}) << round;
        single->CheckNow(single.now);
    }
    EXPECT_FALSE(single->Pace().Paused("a", single.now));
}

TEST(HostSchedule, APauseResumesTheSameRoundAndSkipsNoBook)
{
    Schedule schedule;
    schedule.Watch({"a1", "a2", "a3", "a4", "a5"});
    const std::map<std::string, CheckOutcome> refusals = {{"a2", Unreachable()}};
    EXPECT_EQ(schedule.ReadAll(refusals), (Names{"a1", "a2"}));
    ASSERT_TRUE(schedule.AdvanceToWake(15s));
    // a2 refused again after a good page: a new pause, and the round still goes on after it.
    EXPECT_EQ(schedule.ReadAll(refusals), (Names{"a3", "a2"}));
    EXPECT_FALSE(schedule.AdvanceToWake(14s));
    ASSERT_TRUE(schedule.AdvanceToWake(15s));
    EXPECT_EQ(schedule.ReadAll(refusals), (Names{"a4", "a5"})) << "a2 had its second try";
    EXPECT_FALSE(schedule->Busy()) << "the round is over";

    // Many refusals in a row: 15 s doubling up to four hours.
    Schedule dead;
    dead.Watch({"d1", "d2"});
    std::vector<std::chrono::milliseconds> pauses;
    for (int i = 0; i < 14; ++i) {
        dead->CheckNow(dead.now);
        auto started = dead.Take();
        ASSERT_EQ(started.size(), 1u) << i;
        dead.Answer(started[0], Unreachable());
        const auto wake = dead->NextWake(dead.now);
        ASSERT_TRUE(wake);
        pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*wake - dead.now));
        dead.now = *wake;
    }
    EXPECT_EQ(pauses.front(), 15s);
    EXPECT_EQ(pauses[1], 30s);
    EXPECT_EQ(pauses[4], 240s);
    EXPECT_EQ(pauses.back(), 4h);
}

TEST(HostSchedule, WithoutANetworkTheRoundsWaitForItAndFailuresCostNoSecondTry)
{
    // Gone at start (or while awake): nothing goes out until it returns.
    Schedule schedule;
    schedule->NetworkLost(schedule.now);
    schedule.Watch({"a1", "a2", "b1"});
    EXPECT_EQ(schedule.Take(), Names{});
    EXPECT_EQ(schedule->NextWake(schedule.now), schedule.now + 2min);
    schedule.Advance(1min);
    EXPECT_EQ(schedule.Take(), Names{});
    schedule->NetworkReturned(schedule.now);
    EXPECT_EQ(schedule.Take(), (Names{"a1", "b1"})) << "at once when it returns";

    // Woken without a network: two minutes at most from waking, then the rounds go on, and
    // a host that cannot be reached meanwhile keeps its book for another try.
    Schedule woken;
    woken.Watch({"a1", "a2"});
    EXPECT_EQ(woken.ReadAll(), (Names{"a1", "a2"}));
    woken->SetPeriod(30min, woken.now);
    woken->NetworkLost(woken.now);
    woken.Advance(3h); // asleep
    woken->Woke(woken.now);
    EXPECT_EQ(woken.Take(), Names{}) << "the round that fell due asleep waits for the network";
    woken.Advance(2min);
    EXPECT_EQ(woken.Take(), Names{"a1"}) << "but no longer than two minutes";
    woken.Answer("a1", Unreachable()); // after the hold: a1's second try is used
    ASSERT_TRUE(woken.AdvanceToWake(1h));
    EXPECT_EQ(woken.Take(), Names{"a2"});
    woken->Woke(woken.now);            // woken again while a2 is in flight: a new hold
    woken.Answer("a2", Unreachable()); // within it: no try lost
    ASSERT_TRUE(woken.AdvanceToWake(1h));
    EXPECT_EQ(woken.Take(), Names{"a1"});
    woken.Answer("a1", Unreachable()); // its second try, gone: a1 leaves this round
    Names after;
    for (int step = 0; step < 10 && woken->Busy() && woken.AdvanceToWake(1h); ++step) {
        const Names read = woken.ReadAll({{"a1", Unreachable()}, {"a2", Unreachable()}});
        after.insert(after.end(), read.begin(), read.end());
    }
    EXPECT_EQ(after, (Names{"a2", "a2"})) << "a2 still had both its tries";
    EXPECT_FALSE(woken->Busy()) << "the round is over, though the network is still marked down";
}

TEST(HostSchedule, ANetworkMarkedDownAllSessionDoesNotKeepARoundGoing)
{
    // The system says "down" from start to end while the link works; one book's domain is
    // dead. After the two-minute hold the dead book has its second try like any book, the
    // round ends, and the host's other books are read again in the next one.
    Schedule schedule;
    schedule->SetPeriod(30min, schedule.now);
    schedule->NetworkLost(schedule.now);
    schedule.Watch({"a1", "a2"});
    const auto start = schedule.now;
    std::map<std::string, int> reads;
    for (int step = 0; step < 500 && schedule.now - start < 2h; ++step) {
        for (const std::string& name : schedule.ReadAll({{"a1", Unreachable("找不到主机")}}))
            ++reads[name];
        if (!schedule.AdvanceToWake(4h))
            break;
    }
    EXPECT_GE(reads["a2"], 4) << "a round every period";
    EXPECT_LE(reads["a1"], 2 * reads["a2"]) << "two tries a round at most";
}

TEST(HostSchedule, RoundsAfterAnOutageNeedNoNetworkSignal)
{
    // The provider's line fails while the Wi-Fi stays up: every host fails to connect, and
    // their pauses double. The first good answer, from any host, ends the others' pauses.
    Schedule schedule;
    schedule.Watch({"a1", "b1", "c1", "d1"});
    const std::map<std::string, CheckOutcome> outage = {
        {"a1", Unreachable()}, {"b1", Unreachable()}, {"c1", Unreachable()}, {"d1", AskedToWait(0ms)}};
    for (int wake = 0; wake < 12; ++wake) {
        schedule.ReadAll(outage);
        ASSERT_TRUE(schedule.AdvanceToWake(8h));
        schedule->CheckNow(schedule.now);
    }
    schedule.ReadAll(outage);
    ASSERT_GE(schedule->Pace().PausedUntil("b") - schedule.now, 30min) << "the pauses have grown";
    schedule->CheckNow(schedule.now); // the reader's check ends the program's own pauses...
    ASSERT_EQ(schedule.Take(), (Names{"a1", "b1", "c1", "d1"}));
    schedule.Answer("b1", Unreachable());
    schedule.Answer("c1", Unreachable());
    schedule.Answer("d1", AskedToWait(0ms));
    schedule.Answer("a1"); // ...and the line is back: the first good answer
    EXPECT_FALSE(schedule->Pace().Paused("b", schedule.now)) << "a failure to connect is over";
    EXPECT_FALSE(schedule->Pace().Paused("c", schedule.now));
    EXPECT_TRUE(schedule->Pace().Paused("d", schedule.now)) << "a host that refused on its own keeps its pause";
}

TEST(HostSchedule, ARoundReadsTheBookThatWaitedLongestFirst)
{
    // a1 is read every five minutes, a2 and a3 every period: when all three fall due together,
    // the two that waited a whole period go before the one read five minutes ago.
    std::map<std::uint64_t, double> factor = {{1, 1.0 / 6}};
    Schedule schedule({.waitOf = [&](std::uint64_t id, std::chrono::milliseconds period) {
        const auto found = factor.find(id);
        return std::chrono::duration_cast<std::chrono::milliseconds>(period *
                                                                     (found == factor.end() ? 1.0 : found->second));
    }});
    schedule->SetPeriod(30min, schedule.now);
    schedule.Watch({"a1", "a2", "a3"});
    EXPECT_EQ(schedule.ReadAll(), (Names{"a1", "a2", "a3"})) << "list order among books never read";
    const auto start = schedule.now;
    Names last;
    while (schedule.AdvanceToWake(1h) && schedule.now - start <= 30min)
        last = schedule.ReadAll();
    EXPECT_EQ(last, (Names{"a2", "a3", "a1"}));
}

TEST(HostSchedule, ABookAddedWhileRunningIsReadAtOnceAndThenByItsOwnWait)
{
    // The host's only book is finished (48 periods): a new book of the same site must not
    // wait for it, neither now nor after its first read.
    std::map<std::uint64_t, double> factor = {{1, 48}};
    Schedule schedule({.waitOf = [&](std::uint64_t id, std::chrono::milliseconds period) {
        const auto found = factor.find(id);
        return std::chrono::duration_cast<std::chrono::milliseconds>(period *
                                                                     (found == factor.end() ? 1.0 : found->second));
    }});
    schedule->SetPeriod(30min, schedule.now);
    schedule.Watch({"a1"});
    EXPECT_EQ(schedule.ReadAll(), Names{"a1"});
    schedule.Advance(10min);
    schedule.Watch({"a1", "a2"});
    EXPECT_EQ(schedule.ReadAll(), Names{"a2"}) << "read at once";
    ASSERT_TRUE(schedule->DueOf(2));
    EXPECT_EQ(*schedule->DueOf(2) - schedule.now, 30min) << "then every period";
    ASSERT_TRUE(schedule.AdvanceToWake(1h));
    EXPECT_EQ(schedule.ReadAll(), Names{"a2"});
    EXPECT_EQ(*schedule->DueOf(2) - schedule.now, 30min);
    EXPECT_EQ(*schedule->DueOf(1) - schedule.now, 24h - 40min) << "the finished book keeps its own day";
}

TEST(HostSchedule, EachBookIsReadWhenItsOwnWaitIsOver)
{
    // Waits a book's habits give, in periods: a book in its window, one that keeps the
    // period, one in its quiet hours, a finished one.
    const std::map<std::string, double> periods = {{"a1", 1.0 / 6}, {"a2", 1}, {"a3", 4}, {"a4", 48}};
    std::map<std::uint64_t, double> byId;
    Schedule schedule({.waitOf = [&](std::uint64_t id, std::chrono::milliseconds period) {
        const auto found = byId.find(id);
        const double factor = found == byId.end() ? 1.0 : found->second;
        return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(period.count()) * factor));
    }});
    schedule.Watch({"a1", "a2", "a3", "a4"});
    for (std::uint64_t id = 1; id <= 4; ++id)
        byId[id] = periods.at("a" + std::to_string(id));
    const auto start = schedule.now;
    schedule->SetPeriod(30min, schedule.now);
    std::map<std::string, int> reads;
    for (const std::string& name : schedule.ReadAll())
        ++reads[name];
    EXPECT_EQ(reads.size(), 4u) << "every book is read at first sight";
    reads.clear();
    int idleWakes = 0;
    while (schedule.AdvanceToWake(1h) && schedule.now - start <= 4h) {
        const Names read = schedule.ReadAll();
        idleWakes += read.empty() ? 1 : 0;
        for (const std::string& name : read)
            ++reads[name];
    }
    EXPECT_EQ(idleWakes, 0) << "the schedule wakes only for a book that is due";
    EXPECT_EQ(reads["a1"], 48) << "every five minutes for four hours";
    EXPECT_EQ(reads["a2"], 8);
    EXPECT_EQ(reads["a3"], 2) << "every two hours: four periods";
    EXPECT_EQ(reads["a4"], 0);

    schedule->CheckNow(schedule.now);
    EXPECT_EQ(schedule.ReadAll(), (Names{"a4", "a1", "a2", "a3"}))
        << "立即检查 reads every book, finished ones too, the one that waited longest first (the others were read last "
           "together)";

    // A new chapter of the finished book: its next read is planned again at once.
    ASSERT_TRUE(schedule->DueOf(4));
    EXPECT_EQ(*schedule->DueOf(4) - schedule.now, 24h);
    byId[4] = 1;
    schedule->Replan(4);
    EXPECT_EQ(*schedule->DueOf(4) - schedule.now, 30min);

    schedule->SetPeriod(0ms, schedule.now);
    EXPECT_FALSE(schedule->DueOf(1)) << "re-checks off";
}

TEST(HostSchedule, EachHostHasItsOwnRoundsAndASlowHostHoldsNoOtherBack)
{
    Schedule schedule;
    schedule.Watch({"s1", "s2", "s3", "f1", "f2"});
    schedule->SetPeriod(5min, schedule.now);
    schedule->SetLeastInterval("s", 4min);
    const auto start = schedule.now;
    std::map<std::string, std::vector<long long>> readAt; // minutes from the start
    for (int step = 0; step < 200 && schedule.now - start < 20min; ++step) {
        for (const std::string& name : schedule.ReadAll())
            readAt[name].push_back(std::chrono::duration_cast<std::chrono::minutes>(schedule.now - start).count());
        if (!schedule.AdvanceToWake(1h))
            break;
    }
    EXPECT_EQ(readAt["f1"], (std::vector<long long>{0, 5, 10, 15}))
        << "the fast host's rounds come every period, though the slow host's rounds take longer";
    EXPECT_EQ(readAt["s1"], (std::vector<long long>{0, 12})) << "the slow host's next round follows its last";
    EXPECT_EQ(readAt["s2"], (std::vector<long long>{4, 16}));
    EXPECT_EQ(readAt["s3"], (std::vector<long long>{8}));
    EXPECT_EQ(schedule->RoundsBegun("f"), 4);
    EXPECT_EQ(schedule->RoundsBegun("s"), 2);
}

TEST(HostSchedule, CheckNowStartsIdleHostsAndQueuesARoundOnBusyOnes)
{
    Schedule schedule;
    schedule.Watch({"a1", "a2", "b1"});
    EXPECT_EQ(schedule.Take(), (Names{"a1", "b1"}));
    schedule.Answer("b1");
    schedule->CheckNow(schedule.now); // a is busy, b is idle
    EXPECT_EQ(schedule.Take(), Names{"b1"}) << "b's round starts at once";
    schedule.Answer("b1");
    schedule.Answer("a1");
    EXPECT_EQ(schedule.ReadAll(), (Names{"a2", "a1", "a2"})) << "a's round ends, then the one asked for follows";
    EXPECT_FALSE(schedule->Busy());

    // Asked for twice: a round at once, and one more after it; nothing is dropped.
    schedule->CheckNow(schedule.now);
    schedule->CheckNow(schedule.now);
    const Names read = schedule.ReadAll();
    for (const char* book : {"a1", "a2", "b1"})
        EXPECT_EQ(std::count(read.begin(), read.end(), book), 2) << book;
    EXPECT_FALSE(schedule->Busy());
}

TEST(HostSchedule, AWaitTheSiteAsksForIsHonouredUpToADay)
{
    struct Case
    {
        const char* name;
        std::chrono::milliseconds asked;
        std::chrono::milliseconds paused;
    };
    const Case cases[] = {
        {"shorter than the first pause", 5s, 15s},
        {"ten minutes", 10min, 10min},
        {"two days", 48h, 24h},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Schedule schedule;
        schedule.Watch({"a1", "a2"});
        ASSERT_EQ(schedule.Take(), Names{"a1"});
        schedule.Answer("a1", AskedToWait(row.asked));
        EXPECT_EQ(schedule->NextWake(schedule.now), schedule.now + row.paused);
    }
}

TEST(HostSchedule, TimeAsleepCountsAndTheNetworkComingBackEndsConnectionPauses)
{
    Schedule schedule;
    schedule.Watch({"a1", "b1", "c1"});
    schedule->SetPeriod(30min, schedule.now);
    EXPECT_EQ(schedule.ReadAll(), (Names{"a1", "b1", "c1"}));
    schedule.Advance(3h); // asleep: the clock went on
    EXPECT_EQ(schedule->NextWake(schedule.now), schedule.now) << "the rounds are overdue";
    EXPECT_EQ(schedule.Take(), (Names{"a1", "b1", "c1"}));

    schedule.Answer("a1", Unreachable());
    schedule.Answer("b1", AskedToWait(10min));
    schedule.Answer("c1", Unreachable("找不到主机"));
    schedule.Advance(1s);
    EXPECT_EQ(schedule.Take(), Names{});
    schedule->NetworkReturned(schedule.now);
    EXPECT_EQ(schedule.Take(), (Names{"a1", "c1"})) << "hosts that could not be reached try again at once";
    schedule.Answer("a1");
    schedule.Answer("c1");
    schedule.Advance(10min);
    EXPECT_EQ(schedule.Take(), Names{"b1"}) << "the host that asked for ten minutes had them";
}

TEST(HostSchedule, TheLeastIntervalSeparatesTheStartsOfRequests)
{
    Schedule schedule({.requestsPerHost = 2});
    schedule.Watch({"a1", "a2", "a3", "a4"});
    schedule->SetLeastInterval("a", 10s);
    EXPECT_EQ(schedule.Take(), Names{"a1"});
    schedule.Advance(9s);
    EXPECT_EQ(schedule.Take(), Names{});
    schedule.Advance(1s);
    EXPECT_EQ(schedule.Take(), Names{"a2"}) << "two at once, ten seconds apart";
    schedule.Advance(10s);
    EXPECT_EQ(schedule.Take(), Names{}) << "both places taken";
    schedule.Answer("a1");
    EXPECT_EQ(schedule.Take(), Names{"a3"});

    // One at a time, the interval also runs from the end of the last request.
    Schedule single;
    single.Watch({"a1", "a2"});
    single->SetLeastInterval("a", 10s);
    EXPECT_EQ(single.Take(), Names{"a1"});
    single.Advance(30s);
    single.Answer("a1");
    single.Advance(9s);
    EXPECT_EQ(single.Take(), Names{});
    single.Advance(1s);
    EXPECT_EQ(single.Take(), Names{"a2"});
}

TEST(HostSchedule, AHostHasOneRequestInFlightUntilItsRulesAreKnown)
{
    Schedule schedule({.requestsPerHost = 3});
    schedule.Watch({"a1", "a2", "a3", "a4", "b1", "b2"});
    EXPECT_EQ(schedule.Take(), (Names{"a1", "b1"})) << "the first page of each host goes alone";
    schedule.Advance(1s);
    schedule.Answer("a1");
    EXPECT_EQ(schedule.Take(), Names{"a2"}) << "an answer without the host's rules frees one place";
    schedule->SetLeastInterval("a", 0ms);
    EXPECT_EQ(schedule.Take(), (Names{"a3", "a4"})) << "with the rules known, the reader's three";
    EXPECT_EQ(schedule.Take(), Names{});
}

TEST(HostSchedule, FourHostsAtOnceAndTheHostThatWaitedLongestGoesNext)
{
    Schedule schedule;
    schedule.Watch({"a1", "a2", "b1", "b2", "c1", "d1", "e1", "f1"});
    EXPECT_EQ(schedule.Take(), (Names{"a1", "b1", "c1", "d1"}));
    schedule.Answer("a1");
    EXPECT_EQ(schedule.Take(), Names{"e1"}) << "a host that has not been asked yet comes before a's second book";
    schedule.Answer("b1");
    EXPECT_EQ(schedule.Take(), Names{"f1"});
    schedule.Answer("c1");
    EXPECT_EQ(schedule.Take(), Names{"a2"});
}

TEST(HostSchedule, NewBooksAreReadAtOnceAndRemovedOnesAreNot)
{
    Schedule schedule;
    schedule->SetPeriod(30min, schedule.now);
    schedule.Watch({"a1", "a2"});
    EXPECT_EQ(schedule.Take(), Names{"a1"});
    schedule.Watch({"a1", "a3"}); // a2 removed before it was read, a3 added
    schedule.Answer("a1");
    EXPECT_EQ(schedule.ReadAll(), Names{"a3"});
    const auto due = schedule->NextRoundDue("a");
    schedule.Watch({"a1", "a3", "a4", "b1"});
    EXPECT_EQ(schedule.ReadAll(), (Names{"b1", "a4"})) << "b has not been asked yet: it goes first";
    EXPECT_EQ(schedule->NextRoundDue("a"), due) << "a new book does not move its host's rounds";
    EXPECT_EQ(schedule->NextRoundDue("b"), schedule.now + 30min);
}

double Periods(std::chrono::milliseconds time, std::chrono::milliseconds period)
{
    return static_cast<double>(time.count()) / static_cast<double>(period.count());
}

TEST(HostSchedule, AFlakyDayAsksForEveryBookAboutEveryTwoPeriodsAndNeverCrowdsAHost)
{
    struct Case
    {
        const char* name;
        test::FlakyDayOptions options;
        /// The longest a book may go without a request. Two periods, and a little more: a
        /// streak of host failures doubles the host's pause and may hold a round past its
        /// period (one day in forty goes over two, in this order of reading or in list order).
        double periodsUnasked = 2.25;
    };
    const Case cases[] = {
        {"one request per host", {.length = 12h, .seed = 1}},
        {"another day", {.length = 12h, .seed = 2}},
        {"two per host", {.length = 12h, .requestsPerHost = 2, .seed = 3}},
        {"a whole day", {.length = 24h, .seed = 4}},
        // The workers busy about half the time: four hosts of a hundred books each, read
        // every five minutes. A round then takes most of a period, and longer when it meets
        // host pauses, so a book read early in one and late in the next waits over two.
        {"a busy day",
         {.hosts = 4, .booksPerHost = 100, .failureRate = 0.1, .period = 5min, .length = 6h, .seed = 5},
         3.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const test::FlakyDayFigures figures = test::SimulateFlakyDay(row.options);
        EXPECT_LE(Periods(figures.longestUnasked, row.options.period), row.periodsUnasked);
        EXPECT_LE(figures.mostInFlightPerHost, row.options.requestsPerHost);
        EXPECT_EQ(figures.mostHostsAtOnce, row.options.hostsAtOnce) << "never more, and all of them used";
        EXPECT_GT(static_cast<double>(figures.failures), 0.8 * row.options.failureRate * figures.requests)
            << "the sites were flaky";
        EXPECT_LE(figures.longestUnread, 8 * row.options.period) << "a good read at least every eight periods";
        std::printf("%s: workers busy %.0f%%, longest without a request %.1f periods, without a good read %.1f\n",
                    row.name, 100 * figures.busy, Periods(figures.longestUnasked, row.options.period),
                    Periods(figures.longestUnread, row.options.period));
    }
}

} // namespace
} // namespace qw
