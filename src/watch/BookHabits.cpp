#include "watch/BookHabits.h"

#include <algorithm>
#include <array>

namespace qw {
namespace {

using namespace std::chrono;

constexpr int kMinutesADay = 24 * 60;
constexpr int kClusterGap = 60; ///< minutes between two arrivals of one window at most
constexpr int kLongestWindow = 180;
constexpr int kMargin = 5;
constexpr std::size_t kFewestInAWindow = 3;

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
        if (count >= kFewestInAWindow && count * 5 >= times.size() && run.back() - run.front() <= kLongestWindow) {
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
    if (inWindows * 10 < times.size() * 7)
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
    if (habits.finished)
        return {48 * period, ReadPace::Finished};
    if (habits.lastChange && now - *habits.lastChange >= kDormantAfter)
        return {8 * period, ReadPace::Dormant};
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
                return {core ? period / 6 : period / 3, ReadPace::Window};
            continue;
        }
        untilWindow = std::min(untilWindow, MinutesUntil(minute, window.start));
    }
    // An hour of the day that brought a chapter in the last 30 days keeps the period.
    const std::vector<int> times = RecentMinutes(habits, now, utcOffset);
    const bool hourHadOne = std::any_of(times.begin(), times.end(), [&](int at) { return at / 60 == minute / 60; });
    const milliseconds toWindow = duration_cast<milliseconds>(minutes(untilWindow) + seconds(30));
    if (hourHadOne)
        return {std::min(period, std::max(toWindow, period / 6)), ReadPace::Period};
    return {std::min(4 * period, std::max(toWindow, period / 6)), ReadPace::QuietHours};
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
    static constexpr std::array<const char*, 5> kFinished = {"完本", "完结", "完結", "全本", "已完成"};
    return std::any_of(kFinished.begin(), kFinished.end(),
                       [&](const char* word) { return statusUtf8.find(word) != std::string::npos; });
}

} // namespace qw
