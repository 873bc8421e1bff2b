// A flaky day, simulated on the schedule alone, in two loads: 200 books on 10 hosts with 3
// requests in 10 failing at random (resets, 500s, cut bodies, 429s), re-checked every 30
// minutes; and a busy day, 400 books on 4 hosts with 1 request in 10 failing, re-checked
// every 5 minutes, which keeps the four workers busy about half the time. Pages take 0.1 to
// 3 seconds. Five seeds of 24 hours each. Prints how busy the workers were, how long any book
// went without a request and without a good read (a failed request reads nothing), the
// most requests in flight per host and hosts at once, the busiest host-hour, and what a
// simulated day costs; exits 1 when a book went unasked longer than the load allows or a
// host was asked more than allowed.

#include "FlakyDay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

struct Load
{
    const char* name;
    qw::test::FlakyDayOptions options;
    /// The longest a book may go without a request, in periods: two when a round fits in a
    /// period with room to spare; at half load a round that meets host pauses takes longer
    /// than its period, and the next starts when it ends.
    double periodsUnasked;
};

double Periods(milliseconds time, milliseconds period)
{
    return static_cast<double>(time.count()) / static_cast<double>(period.count());
}

bool Run(const Load& load)
{
    bool held = true;
    long long requests = 0;
    long long failures = 0;
    milliseconds unasked{0};
    milliseconds unread{0};
    double busy = 0;
    const auto started = steady_clock::now();
    constexpr int kDays = 5;
    for (unsigned seed = 1; seed <= kDays; ++seed) {
        qw::test::FlakyDayOptions options = load.options;
        options.seed = seed;
        const qw::test::FlakyDayFigures day = qw::test::SimulateFlakyDay(options);
        std::printf("  seed %u: %lld requests, %lld failed, workers busy %.0f%%, longest without a request %.2f "
                    "periods, without a good read %.2f, most per host %d, hosts at once %d, busiest host-hour %d\n",
                    seed, day.requests, day.failures, 100 * day.busy, Periods(day.longestUnasked, options.period),
                    Periods(day.longestUnread, options.period), day.mostInFlightPerHost, day.mostHostsAtOnce,
                    day.mostRequestsPerHostHour);
        held = held && Periods(day.longestUnasked, options.period) <= load.periodsUnasked &&
               day.mostInFlightPerHost <= options.requestsPerHost && day.mostHostsAtOnce <= options.hostsAtOnce;
        requests += day.requests;
        failures += day.failures;
        unasked = std::max(unasked, day.longestUnasked);
        unread = std::max(unread, day.longestUnread);
        busy += day.busy / kDays;
    }
    const double ms = duration<double, std::milli>(steady_clock::now() - started).count();
    const double period = static_cast<double>(duration_cast<seconds>(load.options.period).count()) / 60.0;
    std::printf("%s: %lld requests over %d days, %.1f%% failed, workers busy %.0f%%, longest without a request "
                "%.1f min (limit %.1f), longest without a good read %.1f min (%.1f periods of %.0f min), "
                "%.1f ms of schedule per simulated day\n",
                load.name, requests, kDays, 100.0 * static_cast<double>(failures) / static_cast<double>(requests),
                100 * busy, static_cast<double>(unasked.count()) / 60000.0, load.periodsUnasked * period,
                static_cast<double>(unread.count()) / 60000.0, Periods(unread, load.options.period), period,
                ms / kDays);
    return held;
}

} // namespace

int main()
{
    const Load loads[] = {
        {"flaky day", {}, 2.0},
        {"busy day",
         {.hosts = 4, .booksPerHost = 100, .failureRate = 0.1, .period = minutes(5), .length = hours(24)},
         3.0},
    };
    bool held = true;
    for (const Load& load : loads)
        held = Run(load) && held;
    std::printf("%s\n", held ? "every book asked for within its bound; no host crowded" : "A GUARANTEE WAS BROKEN");
    return held ? 0 : 1;
}
