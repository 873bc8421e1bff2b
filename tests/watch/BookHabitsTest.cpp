/*
 * Builds made-up arrival histories and checks the pace, wait, window or text that comes back for
 * them. Daily gives a regular history and AtRandom a scattered one; the tests then bend lastChange
 * or finished to reach the remaining paces. Times are UTC instants made from Beijing midnights, so
 * PlanNextRead and ChapterWindows are handed kBeijing as well. The windows ChapterWindows finds go
 * on into UsualHoursText, so the two are checked as a chain.
 */
#include "watch/BookHabits.h"

#include <gtest/gtest.h>

#include <random>

namespace qw {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr minutes kBeijing = 8h; // the offset of local time the days are counted in

/// Midnight, local time, of a day in December 2026.
WallTime Day(int day)
{
    // Taking the offset away turns local midnight into a UTC instant: Day(20) is 16:00 UTC on the
    // 19th.
    return sys_days(year(2026) / December / day) - kBeijing;
}

/// A book whose chapters came on each of the 30 days before `day`, at the given local
/// minutes of the day.
BookHabits Daily(int day, std::initializer_list<int> minutesOfDay, int spread = 20, unsigned seed = 1)
{
    // The seed is fixed, so each run draws the same minutes and the exact waits expected near a
    // window's edge can hold.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-spread, spread);
    BookHabits habits;
    for (int back = 1; back <= 30; ++back) {
        for (const int at : minutesOfDay)
            habits.arrivals.push_back(Day(day) - days(back) + minutes(at + jitter(random)));
    }
    // Days are added newest first and hours in list order, so the latest arrival has to be
    // searched for. The list must not be empty, as the result is dereferenced.
    habits.lastChange = *std::max_element(habits.arrivals.begin(), habits.arrivals.end());
    return habits;
}

BookHabits Finished(BookHabits habits)
{
    habits.finished = true;
    return habits;
}

BookHabits AtRandom(int day, unsigned seed)
{
    std::mt19937 random(seed);
    // The 30 arrivals lie 0 to 43199 minutes back: as many as one chapter a day gives, but with no
    // common hour.
    std::uniform_int_distribution<int> minute(0, 30 * 24 * 60 - 1);
    BookHabits habits;
    for (int i = 0; i < 30; ++i)
        habits.arrivals.push_back(Day(day) - minutes(minute(random)));
    habits.lastChange = *std::max_element(habits.arrivals.begin(), habits.arrivals.end());
    return habits;
}

TEST(BookHabits, HowLongABookWaitsForItsNextRead)
{
    constexpr milliseconds P = 30min;
    BookHabits quiet = Daily(20, {18 * 60});
    // The arrivals stay recent and regular; moving lastChange alone is enough for Dormant.
    quiet.lastChange = Day(20) - days(15);
    BookHabits finished = Finished(Daily(17, {18 * 60}));
    BookHabits publishing = finished; // an extra chapter after the end
    // At 18:00 on day 20 this chapter is 23.5 hours old and the finished book is read in its
    // window; at 18:30 on day 21 it is exactly 48 hours old and the Finished pace is back.
    publishing.arrivals.push_back(Day(19) + 18h + 30min);
    publishing.lastChange = publishing.arrivals.back();
    BookHabits dormant = Daily(20, {18 * 60});
    dormant.lastChange = Day(20) + 18h - kDormantAfter;
    BookHabits notYetDormant = dormant;
    *notYetDormant.lastChange += 1min;
    BookHabits old; // chapters that came more than 30 days ago teach nothing
    for (int back = 31; back < 40; ++back)
        old.arrivals.push_back(Day(20) - days(back) + 18h);
    // A recent change keeps the book from being Dormant, so the row shows what the lack of usable
    // arrivals does.
    old.lastChange = Day(20) - days(3);
    struct Case
    {
        const char* name;
        BookHabits habits;
        minutes at; ///< local time of day 20
        NextRead read;
    };
    // With P at 30 minutes, Window waits 5, or 10 at the edge, QuietHours 120, Dormant 240 and
    // Finished 1440. From 16:30 a full quiet wait would pass 18:00, so it is cut to end at
    // 17:35:30.
    const Case cases[] = {
        {"nothing learnt", {}, 18h, {P, ReadPace::Period}},
        {"old chapters only", old, 18h, {P, ReadPace::Period}},
        {"a fixed hour, in its window", Daily(20, {18 * 60}), 18h + 5min, {P / 6, ReadPace::Window}},
        {"a fixed hour, at night", Daily(20, {18 * 60}), 3h, {4 * P, ReadPace::QuietHours}},
        {"a fixed hour, its window near", Daily(20, {18 * 60}), 16h + 30min, {65min + 30s, ReadPace::QuietHours}},
        {"a fixed hour, at the window's edge", Daily(20, {18 * 60}), 17h + 37min, {P / 3, ReadPace::Window}},
        {"twice a day, the morning's", Daily(20, {8 * 60, 20 * 60}), 8h, {P / 6, ReadPace::Window}},
        {"twice a day, the evening's", Daily(20, {8 * 60, 20 * 60}), 20h + 10min, {P / 6, ReadPace::Window}},
        {"twice a day, between", Daily(20, {8 * 60, 20 * 60}), 12h, {4 * P, ReadPace::QuietHours}},
        {"at random", AtRandom(20, 7), 3h, {P, ReadPace::Period}},
        {"quiet for 15 days", quiet, 18h, {8 * P, ReadPace::Dormant}},
        {"finished", finished, 18h, {48 * P, ReadPace::Finished}},
        {"finished, a chapter yesterday", publishing, 18h, {P / 6, ReadPace::Window}},
        {"finished, that chapter two days old", publishing, 24h + 18h + 30min, {48 * P, ReadPace::Finished}},
        {"unchanged for exactly 14 days", dormant, 18h, {8 * P, ReadPace::Dormant}},
        {"a minute short of 14 days", notYetDormant, 18h, {P / 6, ReadPace::Window}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const NextRead read = PlanNextRead(row.habits, Day(20) + row.at, kBeijing, P);
        EXPECT_EQ(read.pace, row.read.pace);
        EXPECT_EQ(read.wait, row.read.wait);
    }
}

TEST(BookHabits, EveryWaitScalesWithThePeriod)
{
    const BookHabits habits = Daily(20, {18 * 60});
    // Waits are whole milliseconds: 2000 / 6 gives 333 on both sides. The finished wait meets no
    // ceiling here: 48 times two hours is four days.
    for (const milliseconds period : {milliseconds(2s), milliseconds(30min), milliseconds(2h)}) {
        SCOPED_TRACE(period.count());
        EXPECT_EQ(PlanNextRead({}, Day(20), kBeijing, period).wait, period);
        EXPECT_EQ(PlanNextRead(habits, Day(20) + 18h, kBeijing, period).wait, period / 6);
        EXPECT_EQ(PlanNextRead(Finished(Daily(17, {18 * 60})), Day(20), kBeijing, period).wait, 48 * period);
    }
}

TEST(BookHabits, ANewChapterAfterQuietDaysBringsTheLearntPatternBack)
{
    BookHabits habits = Daily(20, {18 * 60});
    // At the 18:00 read this is 14 days and 18 hours ago, past the limit. The 30 arrivals stay in
    // place, so the pattern can return once lastChange moves.
    habits.lastChange = Day(20) - days(14);
    EXPECT_EQ(PlanNextRead(habits, Day(20) + 18h, kBeijing, 30min).pace, ReadPace::Dormant);
    habits.arrivals.push_back(Day(20) + 18h);
    habits.lastChange = Day(20) + 18h;
    EXPECT_EQ(PlanNextRead(habits, Day(20) + 18h + 1min, kBeijing, 30min).pace, ReadPace::Period)
        << "today's chapter has come: the rest of its window is as any hour that brought chapters";
    EXPECT_EQ(PlanNextRead(habits, Day(21) + 18h, kBeijing, 30min).pace, ReadPace::Window) << "tomorrow's is awaited";
}

TEST(BookHabits, WindowsAndWhatTheTooltipSays)
{
    struct Case
    {
        const char* name;
        BookHabits habits;
        std::vector<ChapterWindow> windows;
        const char* text;
    };
    // Windows are minutes from local midnight: start, end, coreStart, coreEnd. Without jitter,
    // 1080 gets five minutes on either side. A window across midnight runs past 1440 instead of
    // wrapping, so start stays below end. The text follows the core: 17:55 to 18:05 still reads as
    // 18–19.
    const Case cases[] = {
        {"exactly at six", Daily(20, {18 * 60}, 0), {{1075, 1085, 1080, 1080}}, "通常 18–19 点更新"},
        {"at midnight", Daily(20, {0}, 0), {{1435, 1445, 1440, 1440}}, "通常 0–1 点更新"},
        {"twice a day",
         Daily(20, {8 * 60, 20 * 60}, 0),
         {{475, 485, 480, 480}, {1195, 1205, 1200, 1200}},
         "通常 8–9、20–21 点更新"},
        {"at random", AtRandom(20, 7), {}, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<ChapterWindow> windows = ChapterWindows(row.habits, Day(20), kBeijing);
        EXPECT_EQ(windows, row.windows);
        EXPECT_EQ(UsualHoursText(windows), row.text);
    }

    // Six, give or take twenty minutes: the window spans what came, the core its middle half.
    const std::vector<ChapterWindow> spread = ChapterWindows(Daily(20, {18 * 60}), Day(20), kBeijing);
    ASSERT_EQ(spread.size(), 1u);
    EXPECT_GE(spread[0].start, 17 * 60 + 35);
    EXPECT_LE(spread[0].end, 18 * 60 + 25);
    EXPECT_GT(spread[0].coreStart, spread[0].start + 5);
    EXPECT_LT(spread[0].coreEnd, spread[0].end - 5);
    EXPECT_EQ(UsualHoursText(spread), "通常 17–19 点更新");
}

TEST(BookHabits, WhatSaysABookIsFinished)
{
    struct Case
    {
        const char* status;
        bool finished;
    };
    // Finding a finishing word is not enough: 全本未完 contains 全本 and 完结中 contains 完结, yet both must
    // be refused. Surrounding spaces, line breaks and U+3000 make no difference.
    const Case cases[] = {
        {"完本", true},    {"已完结", true},    {"完結", true},      {"全本", true},
        {"已完成", true},  {"完结", true},      {" 完本\n", true},   {"\u3000已完结\u3000", true},
        {"未完结", false}, {"未完結", false},   {"未完本", false},   {"非完本", false},
        {"未完成", false}, {"连载", false},     {"连载中", false},   {"", false},
        {"完结中", false}, {"新书上传", false}, {"全本未完", false}, {"暂停更新", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(SaysFinished(row.status), row.finished) << row.status;
}

} // namespace
} // namespace qw
