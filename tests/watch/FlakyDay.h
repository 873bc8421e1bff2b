#pragma once
// A day of the watch against flaky sites, simulated on the schedule alone: requests take
// a random time, and a share of them fail at random in the ways real sites fail (resets,
// 500s, cut bodies, 429s). The figures say whether every book was still asked often enough,
// how long one went without a good read, how busy the workers were, and whether any host
// was asked more than allowed. Used by a test and by a benchmark.

#include "watch/HostSchedule.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace qw::test {

struct FlakyDayOptions
{
    int hosts = 10;
    int booksPerHost = 20;
    double failureRate = 0.3;
    std::chrono::milliseconds period = std::chrono::minutes(30);
    std::chrono::milliseconds length = std::chrono::hours(24);
    int hostsAtOnce = 4;
    int requestsPerHost = 1;
    unsigned seed = 1;
};

struct FlakyDayFigures
{
    long long requests = 0;
    long long failures = 0;
    /// The longest time any book went without a request (from the start, between requests,
    /// to the end): what the schedule itself promises.
    std::chrono::milliseconds longestUnasked{0};
    /// The longest time any book went without a good read: a failed request reads nothing.
    std::chrono::milliseconds longestUnread{0};
    /// The share of the workers' time spent on requests (hostsAtOnce × requestsPerHost workers).
    double busy = 0;
    int mostInFlightPerHost = 0;
    int mostHostsAtOnce = 0; ///< hosts with a request in flight at the same time
    /// Requests to the busiest host in its busiest hour.
    int mostRequestsPerHostHour = 0;
};

inline FlakyDayFigures SimulateFlakyDay(const FlakyDayOptions& options)
{
    using namespace std::chrono;
    using TimePoint = HostSchedule::TimePoint;
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    HostSchedule schedule({.hostsAtOnce = options.hostsAtOnce,
                           .requestsPerHost = options.requestsPerHost,
                           .jitter = [&] { return 0.9 + 0.2 * unit(random); }});
    const TimePoint start = TimePoint(hours(1000));
    const TimePoint end = start + options.length;

    std::vector<HostSchedule::Book> books;
    for (int book = 0; book < options.booksPerHost; ++book) {
        for (int host = 0; host < options.hosts; ++host)
            books.push_back({static_cast<std::uint64_t>(books.size() + 1), "host" + std::to_string(host)});
    }
    schedule.SetBooks(books, start);
    schedule.SetPeriod(options.period, start);

    FlakyDayFigures figures;
    std::map<std::uint64_t, TimePoint> lastAsked;
    std::map<std::uint64_t, TimePoint> lastRead;
    for (const auto& book : books)
        lastAsked[book.id] = lastRead[book.id] = start;
    milliseconds busyTime{0};
    std::map<std::string, int> inFlight;
    std::map<std::pair<std::string, long long>, int> perHour;
    int hostsBusy = 0;
    struct Finish
    {
        TimePoint at;
        HostSchedule::Book book;
        bool operator>(const Finish& other) const { return at > other.at; }
    };
    std::priority_queue<Finish, std::vector<Finish>, std::greater<>> finishes;

    auto outcome = [&]() -> CheckOutcome {
        if (unit(random) >= options.failureRate)
            return {};
        ++figures.failures;
        switch (static_cast<int>(unit(random) * 4)) {
        case 0:
            return {.scope = FailureScope::Host, .connection = true, .reason = "连接中断"};
        case 1:
            return {.scope = FailureScope::Book, .reason = "HTTP 500 Internal Server Error"};
        case 2:
            return {.scope = FailureScope::Book, .reason = "页面数据不完整"};
        default:
            return {.scope = FailureScope::Host,
                    .askedWait = unit(random) < 0.5 ? 0s : 60s,
                    .reason = "HTTP 429 Too Many Requests"};
        }
    };

    for (TimePoint now = start; now < end;) {
        for (const HostSchedule::Book& book : schedule.Next(now)) {
            ++figures.requests;
            figures.longestUnasked =
                std::max(figures.longestUnasked, duration_cast<milliseconds>(now - lastAsked[book.id]));
            lastAsked[book.id] = now;
            const int hostInFlight = ++inFlight[book.host];
            figures.mostInFlightPerHost = std::max(figures.mostInFlightPerHost, hostInFlight);
            hostsBusy += hostInFlight == 1 ? 1 : 0;
            figures.mostHostsAtOnce = std::max(figures.mostHostsAtOnce, hostsBusy);
            const long long hour = duration_cast<hours>(now - start).count();
            figures.mostRequestsPerHostHour = std::max(figures.mostRequestsPerHostHour, ++perHour[{book.host, hour}]);
            const auto took = milliseconds(100 + static_cast<long long>(unit(random) * 2900));
            busyTime += took;
            finishes.push({now + took, book});
        }
        std::optional<TimePoint> next = schedule.NextWake(now);
        if (!finishes.empty() && (!next || finishes.top().at < *next))
            next = finishes.top().at;
        if (!next)
            break;
        now = std::max(now, *next);
        while (!finishes.empty() && finishes.top().at <= now) {
            const Finish done = finishes.top();
            finishes.pop();
            hostsBusy -= --inFlight[done.book.host] == 0 ? 1 : 0;
            schedule.SetLeastInterval(done.book.host, milliseconds(0)); // as the engine does with each result
            const CheckOutcome result = outcome();
            if (result.scope == FailureScope::None) {
                figures.longestUnread =
                    std::max(figures.longestUnread, duration_cast<milliseconds>(now - lastRead[done.book.id]));
                lastRead[done.book.id] = now;
            }
            schedule.Finished(done.book.id, result, now);
        }
    }
    for (const auto& [id, at] : lastAsked)
        figures.longestUnasked = std::max(figures.longestUnasked, duration_cast<milliseconds>(end - at));
    for (const auto& [id, at] : lastRead)
        figures.longestUnread = std::max(figures.longestUnread, duration_cast<milliseconds>(end - at));
    figures.busy = static_cast<double>(busyTime.count()) /
                   (static_cast<double>(duration_cast<milliseconds>(options.length).count()) * options.hostsAtOnce *
                    options.requestsPerHost);
    return figures;
}

} // namespace qw::test
