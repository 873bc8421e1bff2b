#include "watch/BookHabits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace qw {
namespace {

using namespace std::chrono;

constexpr int kMinutesADay = 24 * 60;
constexpr int kClusterGap = 60; ///< minutes between two arrivals of one window at most
/// A run of arrivals wider than this is a habit of reading all day, not a window.
constexpr int kLongestWindow = 180;
/// Minutes a window opens before its first arrival and closes after its last: a site's
/// clock and its publishing job drift by a few minutes.
constexpr int kMargin = 5;
/// Three arrivals at one hour are a habit; two may be chance.
constexpr std::size_t kFewestInAWindow = 3;
/// A window holds at least a fifth of the arrivals (count * kWindowShareDivisor >= all): a
/// book that publishes at five hours of the day has no one window worth waiting in.
constexpr std::size_t kWindowShareDivisor = 5;
/// The windows together must hold seven in ten arrivals, or the book has no habit to go by.
constexpr std::size_t kWindowsShareTenths = 7;

/// Periods of the reader's setting a book waits between reads, by what it has shown: a
/// finished book once a day at 30 minutes (48), a dormant one every 4 hours (8), a quiet
/// hour up to 2 hours (4); in its window's core six reads a period, at its edges three, and
/// never closer than the core's pace before a window opens.
constexpr int kFinishedPeriods = 48;
constexpr int kDormantPeriods = 8;
constexpr int kQuietHourPeriods = 4;
constexpr int kCoreReadsAPeriod = 6;
constexpr int kEdgeReadsAPeriod = 3;

int MinuteOfDay(WallTime at, minutes utcOffset)
{
    const auto local = duration_cast<minutes>(at.time_since_epoch()) + utcOffset;
    return static_cast<int>(((local.count() % kMinutesADay) + kMinutesADay) % kMinutesADay);
}

std::vector<int> RecentMinutes(const BookHabits& habits, WallTime now, minutes utcOffset)
{
    std::vector<int> recent;
    for (const WallTime at : habits.arrivals) {
        if (at <= now && now - at < kHabitMemory)
            recent.push_back(MinuteOfDay(at, utcOffset));
    }
    std::sort(recent.begin(), recent.end());
    return recent;
}

// Minutes from `from` forward to `to` on the clock face.
int MinutesUntil(int from, int to)
{
    return ((to - from) % kMinutesADay + kMinutesADay) % kMinutesADay;
}

// A finished book that brings a chapter (an extra, a sequel in the same book) is read as an
// ongoing one until it has been quiet again for a while.
bool PublishedLately(const BookHabits& habits, WallTime now)
{
    return std::any_of(habits.arrivals.begin(), habits.arrivals.end(),
                       [&](WallTime at) { return at <= now && now - at < kFinishedQuietAfter; });
}

// `text` without ASCII blanks and the ideographic space U+3000 (Chinese pages pad with it)
// at either end.
std::string_view Trimmed(std::string_view text)
{
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    for (;;) {
        if (!text.empty() && blank(text.front()))
            text.remove_prefix(1);
        else if (text.starts_with(kIdeographicSpace))
            text.remove_prefix(kIdeographicSpace.size());
        else
            break;
    }
    for (;;) {
        if (!text.empty() && blank(text.back()))
            text.remove_suffix(1);
        else if (text.ends_with(kIdeographicSpace))
            text.remove_suffix(kIdeographicSpace.size());
        else
            break;
    }
    return text;
}

} // namespace

std::vector<ChapterWindow> ChapterWindows(const BookHabits& habits, WallTime now, minutes utcOffset)
{
    const std::vector<int> times = RecentMinutes(habits, now, utcOffset);
    if (times.size() < kFewestInAWindow)
        return {};
    // The runs go round midnight: start after the widest gap, so no run is cut in two there.
    std::size_t first = 0;
    int widest = -1;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const int gap = MinutesUntil(times[(i + times.size() - 1) % times.size()], times[i]);
        if (gap > widest) {
            widest = gap;
            first = i;
        }
    }
    std::vector<ChapterWindow> windows;
    std::size_t inWindows = 0;
    std::vector<int> run; // the arrival times of the run, on a clock that does not wrap
    const auto close = [&] {
        const std::size_t count = run.size();
        if (count >= kFewestInAWindow && count * kWindowShareDivisor >= times.size() &&
            run.back() - run.front() <= kLongestWindow) {
            windows.push_back({run.front() - kMargin, run.back() + kMargin, run[count / 4], run[(3 * count) / 4]});
            inWindows += count;
        }
        run.clear();
    };
    run.push_back(times[first]);
    for (std::size_t step = 1; step < times.size(); ++step) {
        const int next = run.back() + MinutesUntil(run.back(), times[(first + step) % times.size()]);
        if (next - run.back() > kClusterGap) {
            const int carried = next;
            close();
            run.push_back(carried);
            continue;
        }
        run.push_back(next);
    }
    close();
    if (inWindows * 10 < times.size() * kWindowsShareTenths)
        return {};
    for (ChapterWindow& window : windows) { // on the clock face, starting within the day
        const int shift = ((window.start % kMinutesADay) + kMinutesADay) % kMinutesADay - window.start;
        window.start += shift;
        window.end += shift;
        window.coreStart += shift;
        window.coreEnd += shift;
    }
    std::sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return windows;
}

NextRead PlanNextRead(const BookHabits& habits, WallTime now, minutes utcOffset, milliseconds period)
{
    if (habits.finished && !PublishedLately(habits, now))
        return {kFinishedPeriods * period, ReadPace::Finished};
    if (habits.lastChange && now - *habits.lastChange >= kDormantAfter)
        return {kDormantPeriods * period, ReadPace::Dormant};
    const std::vector<ChapterWindow> windows = ChapterWindows(habits, now, utcOffset);
    if (windows.empty())
        return {period, ReadPace::Period};
    const int minute = MinuteOfDay(now, utcOffset);
    int untilWindow = kMinutesADay;
    for (const ChapterWindow& window : windows) {
        const int into = MinutesUntil(window.start, minute);
        if (into < window.end - window.start) {
            // The window's chapter has come today: the rest of it is as quiet as any hour.
            const WallTime opened = now - minutes(into);
            const bool came = std::any_of(habits.arrivals.begin(), habits.arrivals.end(),
                                          [&](WallTime at) { return at >= opened && at <= now; });
            const bool core = into >= window.coreStart - window.start && into <= window.coreEnd - window.start;
            if (!came)
                return {core ? period / kCoreReadsAPeriod : period / kEdgeReadsAPeriod, ReadPace::Window};
            continue;
        }
        untilWindow = std::min(untilWindow, MinutesUntil(minute, window.start));
    }
    // An hour of the day that brought a chapter in the last 30 days keeps the period.
    const std::vector<int> times = RecentMinutes(habits, now, utcOffset);
    const bool hourHadOne = std::any_of(times.begin(), times.end(), [&](int at) { return at / 60 == minute / 60; });
    const milliseconds toWindow = duration_cast<milliseconds>(minutes(untilWindow) + seconds(30));
    if (hourHadOne)
        return {std::min(period, std::max(toWindow, period / kCoreReadsAPeriod)), ReadPace::Period};
    return {std::min(kQuietHourPeriods * period, std::max(toWindow, period / kCoreReadsAPeriod)), ReadPace::QuietHours};
}

std::string UsualHoursText(const std::vector<ChapterWindow>& windows)
{
    if (windows.empty())
        return {};
    std::string hours;
    for (const ChapterWindow& window : windows) { // the hours the middle half came in
        const int from = (window.coreStart / 60) % 24;
        const int to = ((window.coreEnd + 59) / 60) % 24;
        if (!hours.empty())
            hours += "、";
        hours += std::to_string(from) + "–" + std::to_string(to == from ? (to + 1) % 24 : to);
    }
    return "通常 " + hours + " 点更新";
}

bool SaysFinished(const std::string& statusUtf8)
{
    // Whole words only: 未完结 and 非完本 hold 完结 and 完本 but say the opposite.
    static constexpr std::array<std::string_view, 12> kFinished = {
        "完本", "完结", "完結", "全本", "已完成", "已完结", "已完結", "已完本", "已全本", "全本完结", "完成", "已完"};
    const std::string_view status = Trimmed(statusUtf8);
    return std::find(kFinished.begin(), kFinished.end(), status) != kFinished.end();
}

} // namespace qw
