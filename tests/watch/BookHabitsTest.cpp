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
    return sys_days(year(2026) / December / day) - kBeijing;
}

/// A book whose chapters came on each of the 30 days before `day`, at the given local
/// minutes of the day.
BookHabits Daily(int day, std::initializer_list<int> minutesOfDay, int spread = 20, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-spread, spread);
    BookHabits habits;
    for (int back = 1; back <= 30; ++back) {
        for (const int at : minutesOfDay)
            habits.arrivals.push_back(Day(day) - days(back) + minutes(at + jitter(random)));
    }
    habits.lastChange = *std::max_element(habits.arrivals.begin(), habits.arrivals.end());
    return habits;
}

BookHabits AtRandom(int day, unsigned seed)
{
    std::mt19937 random(seed);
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
    quiet.lastChange = Day(20) - days(15);
    BookHabits finished = Daily(20, {18 * 60});
    finished.finished = true;
    BookHabits old; // chapters that came more than 30 days ago teach nothing
    for (int back = 31; back < 40; ++back)
        old.arrivals.push_back(Day(20) - days(back) + 18h);
    old.lastChange = Day(20) - days(3);
    struct Case
    {
        const char* name;
        BookHabits habits;
        minutes at; ///< local time of day 20
        NextRead read;
    };
    const Case cases[] = {
        {"nothing learnt", {}, 18h, {P, ReadPace::Period}},
        {"old chapters only", old, 18h, {P, ReadPace::Period}},
        {"a fixed hour, in its window", Daily(20, {18 * 60}), 18h + 5min, {P / 6, ReadPace::Window}},
        {"a fixed hour, at night", Daily(20, {18 * 60}), 3h, {4 * P, ReadPace::QuietHours}},
        {"a fixed hour, its window near", Daily(20, {18 * 60}), 16h + 30min, {55min + 30s, ReadPace::QuietHours}},
        {"twice a day, the morning's", Daily(20, {8 * 60, 20 * 60}), 8h, {P / 6, ReadPace::Window}},
        {"twice a day, the evening's", Daily(20, {8 * 60, 20 * 60}), 20h + 10min, {P / 6, ReadPace::Window}},
        {"twice a day, between", Daily(20, {8 * 60, 20 * 60}), 12h, {4 * P, ReadPace::QuietHours}},
        {"at random", AtRandom(20, 7), 3h, {P, ReadPace::Period}},
        {"quiet for 15 days", quiet, 18h, {8 * P, ReadPace::Dormant}},
        {"finished", finished, 18h, {48 * P, ReadPace::Finished}},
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
    for (const milliseconds period : {milliseconds(2s), milliseconds(30min), milliseconds(2h)}) {
        SCOPED_TRACE(period.count());
        EXPECT_EQ(PlanNextRead({}, Day(20), kBeijing, period).wait, period);
        EXPECT_EQ(PlanNextRead(habits, Day(20) + 18h, kBeijing, period).wait, period / 6);
        BookHabits finished = habits;
        finished.finished = true;
        EXPECT_EQ(PlanNextRead(finished, Day(20), kBeijing, period).wait, 48 * period);
    }
}

TEST(BookHabits, ANewChapterAfterQuietDaysBringsTheLearntPatternBack)
{
    BookHabits habits = Daily(20, {18 * 60});
    habits.lastChange = Day(20) - days(14);
    EXPECT_EQ(PlanNextRead(habits, Day(20) + 18h, kBeijing, 30min).pace, ReadPace::Dormant);
    habits.arrivals.push_back(Day(20) + 18h);
    habits.lastChange = Day(20) + 18h;
    EXPECT_EQ(PlanNextRead(habits, Day(20) + 18h + 1min, kBeijing, 30min).pace, ReadPace::Window);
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
    const Case cases[] = {
        {"exactly at six", Daily(20, {18 * 60}, 0), {{18 * 60 - 15, 18 * 60 + 15}}, "通常 17–19 点更新"},
        {"six, give or take twenty minutes", Daily(20, {18 * 60}), {{17 * 60 + 25, 18 * 60 + 35}}, "通常 17–19 点更新"},
        {"round midnight", Daily(20, {0}, 20), {{23 * 60 + 25, 24 * 60 + 35}}, "通常 23–1 点更新"},
        {"twice a day",
         Daily(20, {8 * 60, 20 * 60}, 0),
         {{8 * 60 - 15, 8 * 60 + 15}, {20 * 60 - 15, 20 * 60 + 15}},
         "通常 7–9、19–21 点更新"},
        {"at random", AtRandom(20, 7), {}, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<ChapterWindow> windows = ChapterWindows(row.habits, Day(20), kBeijing);
        if (std::string(row.name).find("twenty") != std::string::npos) {
            // Where exactly the window lies depends on the draw; it spans the forty minutes.
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_LE(windows[0].start, 17 * 60 + 25);
            EXPECT_GE(windows[0].end, 18 * 60 + 25);
        } else {
            EXPECT_EQ(windows, row.windows);
        }
        EXPECT_EQ(UsualHoursText(windows), row.text);
    }
}

TEST(BookHabits, WhatSaysABookIsFinished)
{
    struct Case
    {
        const char* status;
        bool finished;
    };
    const Case cases[] = {
        {"完本", true},   {"已完结", true}, {"完結", true},    {"全本", true},
        {"已完成", true}, {"连载", false},  {"连载中", false}, {"", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(SaysFinished(row.status), row.finished) << row.status;
}

} // namespace
} // namespace qw
