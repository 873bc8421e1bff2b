/*
 * Checks how failures of a host turn into a pause before its next request. HostPace keeps a pause
 * and a count of failures in a row for each host key: RecordFailure lengthens them, RecordAnswer
 * resets the count, and two calls end pauses early depending on their cause. Callers pass the time
 * in, so the tests move through hours without sleeping. HostKey makes the key from a book's
 * address.
 */
#include "watch/HostPace.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using namespace std::chrono_literals;

TEST(HostPace, PausesDoubleAfterEachFailureUpToTheCapAndAnAnswerEndsTheDoubling)
{
    HostPace pace(1min, 4h);
    const auto now = HostPace::Clock::now();
    // Each pause runs from the time of its failure. The ninth would be 256 minutes, so the cap of
    // four hours cuts it to 240.
    const std::chrono::minutes expected[] = {1min, 2min, 4min, 8min, 16min, 32min, 64min, 128min, 240min, 240min};
    for (int failure = 0; failure < 10; ++failure) {
        SCOPED_TRACE(failure + 1);
        pace.RecordFailure("a:80", "超时", now);
        EXPECT_EQ(pace.PausedUntil("a:80") - now, expected[failure]);
    }
    EXPECT_TRUE(pace.Paused("a:80", now + 239min));
    EXPECT_FALSE(pace.Paused("b:80", now)) << "another host is not held back";
    EXPECT_EQ(pace.LastFailure("a:80"), "超时");

    pace.RecordAnswer("a:80");
    EXPECT_TRUE(pace.Paused("a:80", now)) << "an answer to a request already under way keeps the pause";
    EXPECT_EQ(pace.FailuresInARow("a:80"), 0);
    // This is the moment the old pause ends. A failure recorded earlier would still be covered by
    // it, and the fresh one-minute pause would not show.
    const auto later = now + 240min;
    pace.RecordFailure("a:80", "连接被拒绝", later);
    EXPECT_EQ(pace.PausedUntil("a:80") - later, 1min) << "the doubling starts again after a good answer";
}

TEST(HostPace, AWaitTheSiteAsksForHoldsTheHostUpToADay)
{
    struct Case
    {
        const char* name;
        int earlierFailures;
        std::chrono::milliseconds asked;
        std::chrono::milliseconds paused;
    };
    // The longer of the host's own pause and the requested wait applies. After three failures the
    // fourth has an own pause of 8 minutes, which beats 30 seconds. The four-hour cap limits the
    // doubling alone: a requested wait may reach 24 hours.
    const Case cases[] = {
        {"longer than the pause", 0, 10min, 10min},
        {"shorter than the pause", 3, 30s, 8min},
        {"none", 0, 0ms, 1min},
        {"a year is cut to a day", 0, std::chrono::hours(24 * 365), 24h},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HostPace pace(1min, 4h);
        const auto now = HostPace::Clock::now();
        for (int i = 0; i < row.earlierFailures; ++i)
            pace.RecordFailure("h:443", "HTTP 503", now);
        pace.RecordFailure("h:443", "HTTP 503", now, row.asked);
        EXPECT_EQ(pace.PausedUntil("h:443") - now, row.paused);
    }
}

TEST(HostPace, ALaterFailureNeverShortensAPauseInForce)
{
    struct Case
    {
        const char* name;
        std::chrono::milliseconds firstAsked;
        std::chrono::milliseconds laterAsked;
        std::chrono::milliseconds paused; ///< from the first failure
    };
    // The pause ends at the later of the old end and the new one. In the last row the second
    // failure's 2 minutes start at the same moment as the first one's 1 minute, so the result is 2
    // minutes and not 3.
    const Case cases[] = {
        {"a 503 without Retry-After after a 429 asking an hour", 1h, 0ms, 1h},
        {"a shorter wait after a longer one", 1h, 10min, 1h},
        {"a longer wait after a shorter one", 10min, 2h, 2h},
        {"a doubled pause outlasting an earlier one", 0ms, 0ms, 2min},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        HostPace pace(1min, 4h);
        const auto now = HostPace::Clock::now();
        pace.RecordFailure("h:80", "HTTP 429", now, row.firstAsked);
        pace.RecordFailure("h:80", "HTTP 503", now, row.laterAsked);
        EXPECT_EQ(pace.PausedUntil("h:80") - now, row.paused);
    }
}

TEST(HostPace, TheReaderEndsTheProgramsOwnPausesButNotAWaitTheSiteAskedFor)
{
    HostPace pace(1min, 4h);
    const auto now = HostPace::Clock::now();
    // Three failures give a pause of 4 minutes. Ending it leaves the count at 3, so the fourth
    // failure below gets 8 minutes.
    for (int i = 0; i < 3; ++i)
        pace.RecordFailure("own:80", "超时", now);
    pace.RecordFailure("asked:80", "HTTP 429", now, 3h);
    pace.RecordFailure("both:80", "HTTP 503", now);
    pace.RecordFailure("both:80", "HTTP 429", now, 10min);
    pace.EndOwnPauses(now + 1s);
    EXPECT_FALSE(pace.Paused("own:80", now + 1s));
    EXPECT_EQ(pace.FailuresInARow("own:80"), 3) << "the doubling goes on from where it was";
    EXPECT_EQ(pace.PausedUntil("asked:80") - now, 3h);
    EXPECT_EQ(pace.PausedUntil("both:80") - now, 10min);
    pace.RecordFailure("own:80", "超时", now + 1s);
    EXPECT_EQ(pace.PausedUntil("own:80") - (now + 1s), 8min);
}

TEST(HostPace, TheNetworkComingBackEndsOnlyPausesForWantOfAConnection)
{
    HostPace pace(15s, 4h);
    const auto now = HostPace::Clock::now();
    // The last argument marks a failure to connect. All these pauses last at least 15 seconds, so
    // a host free after one second owes that to the call. A single unmarked failure, as for
    // "mixed:80", is enough to keep the pause.
    pace.RecordFailure("refused:80", "连接被拒绝", now, 0ms, true);
    pace.RecordFailure("refused:80", "连接被拒绝", now, 0ms, true);
    pace.RecordFailure("mixed:80", "连接被拒绝", now, 0ms, true);
    pace.RecordFailure("mixed:80", "HTTP 500", now);
    pace.RecordFailure("asked:80", "连接被拒绝", now, 10min, true);
    pace.EndConnectionPauses(now + 1s);
    EXPECT_FALSE(pace.Paused("refused:80", now + 1s));
    EXPECT_TRUE(pace.Paused("mixed:80", now + 1s)) << "the site itself failed too";
    EXPECT_TRUE(pace.Paused("asked:80", now + 1s)) << "a wait the site asked for stays";
}

TEST(HostPace, HostKeys)
{
    struct Case
    {
        const char* address;
        const char* key;
    };
    // Case, login, path and query must not split one server into several keys, or each would get
    // its own pause. The scheme supplies a missing port, 80 or 443, and text that is no address
    // serves as its own key.
    const Case cases[] = {
        {"http://Example.COM/info/1", "example.com:80"},
        {"https://example.com/info/1", "example.com:443"},
        {"http://127.0.0.1:8080/a?b", "127.0.0.1:8080"},
        {"http://user:pw@example.com:81/", "example.com:81"},
        {"not an address", "not an address"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(HostKey(row.address), row.key) << row.address;
}

} // namespace
} // namespace qw
