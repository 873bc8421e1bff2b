// A flaky day, simulated: 200 books on 10 hosts, 3 requests in 10 failing at random
// (resets, 500s, cut bodies, 429s), re-checks every 30 minutes, for 24 hours, on five
// seeds. Prints how long any book went unread, the most requests in flight per host and
// hosts at once, the busiest host-hour, and what a simulated day costs; exits 1 when a
// book went unread for more than two periods or a host was asked more than allowed.

#include "FlakyDay.h"

#include <chrono>
#include <cstdio>

int main()
{
    using namespace std::chrono;
    bool held = true;
    long long requests = 0;
    long long failures = 0;
    milliseconds longest{0};
    const auto started = steady_clock::now();
    constexpr int kDays = 5;
    for (unsigned seed = 1; seed <= kDays; ++seed) {
        const qw::test::FlakyDayOptions options{.seed = seed};
        const qw::test::FlakyDayFigures day = qw::test::SimulateFlakyDay(options);
        std::printf("seed %u: %lld requests, %lld failed, longest unread %.1f min, most per host %d, hosts at once "
                    "%d, busiest host-hour %d requests\n",
                    seed, day.requests, day.failures, static_cast<double>(day.longestUnread.count()) / 60000.0,
                    day.mostInFlightPerHost, day.mostHostsAtOnce, day.mostRequestsPerHostHour);
        held = held && day.longestUnread <= 2 * options.period && day.mostInFlightPerHost <= options.requestsPerHost &&
               day.mostHostsAtOnce <= options.hostsAtOnce;
        requests += day.requests;
        failures += day.failures;
        longest = std::max(longest, day.longestUnread);
    }
    const double ms = duration<double, std::milli>(steady_clock::now() - started).count();
    std::printf("flaky day: %lld requests over %d days, %.1f%% failed, longest unread %.1f min (limit 60), "
                "%.1f ms of schedule per simulated day\n",
                requests, kDays, 100.0 * static_cast<double>(failures) / static_cast<double>(requests),
                static_cast<double>(longest.count()) / 60000.0, ms / kDays);
    std::printf("%s\n", held ? "every book read in every two periods; no host crowded" : "A GUARANTEE WAS BROKEN");
    return held ? 0 : 1;
}
