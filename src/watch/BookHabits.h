#pragma once
// When a book's chapters come, learnt from when they came over the last 30 days, and so how
// long its page may wait before the next read: often in the windows its chapters usually
// come in, seldom in the hours they never came, rarely once the book has gone quiet or is
// finished, and every period when nothing can be learnt. Every wait scales with the period.
// Pure: every call takes the time and the offset of local time, so the tests and the
// simulated week need no clock.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qw {

using WallTime = std::chrono::system_clock::time_point;

/// What the schedule knows of a book's chapters.
struct BookHabits
{
    /// When chapters came (the site's time when it read as one, else when they were found),
    /// in any order; those older than kHabitMemory do not count.
    std::vector<WallTime> arrivals;
    /// When the book last changed, or when it was first seen; absent when unknown.
    std::optional<WallTime> lastChange;
    /// The page says the book is finished (完本, 完结, …).
    bool finished = false;
};

/// A span of the day (local minutes from midnight, `end` may pass 1440) its chapters come in,
/// and within it the core where the middle half of them came.
struct ChapterWindow
{
    int start = 0;
    int end = 0;
    int coreStart = 0;
    int coreEnd = 0;
    bool operator==(const ChapterWindow&) const = default;
};

/// Why a book waits as long as it does.
enum class ReadPace { Period, Window, QuietHours, Dormant, Finished };

struct NextRead
{
    std::chrono::milliseconds wait{0};
    ReadPace pace = ReadPace::Period;
};

inline constexpr auto kHabitMemory = std::chrono::days(30);
inline constexpr auto kDormantAfter = std::chrono::days(14);
/// A finished book with a chapter this recent is read as an ongoing one.
inline constexpr auto kFinishedQuietAfter = std::chrono::days(2);

/// The windows a book's chapters came in over the last 30 days: runs of arrival times of
/// day no more than an hour apart, with at least three chapters and a fifth of them,
/// spanning three hours at most, widened by five minutes each side. None when such windows
/// hold fewer than seven in ten of the chapters: the book keeps no hours.
std::vector<ChapterWindow> ChapterWindows(const BookHabits& habits, WallTime now, std::chrono::minutes utcOffset);

/// How long the book may wait from `now` for its next read, before jitter: a finished book
/// 48 periods (unless a chapter came in the last two days), one unchanged for 14 days 8; in
/// one of its windows, until that window's chapter has come, a sixth of a period in its core
/// and a third at its edges; in an hour of the day when none of its chapters came in 30 days
/// up to 4 periods (never past the start of its next window), otherwise one period.
NextRead PlanNextRead(const BookHabits& habits, WallTime now, std::chrono::minutes utcOffset,
                      std::chrono::milliseconds period);

/// What a row's tooltip says of the windows (UTF-8): the hours their cores lie in, "通常 18–19
/// 点更新", joined by "、" for more than one; "" when there are none.
std::string UsualHoursText(const std::vector<ChapterWindow>& windows);

/// Whether a status text says the book is finished: the whole text, blanks aside, is one of
/// 完本, 完结, 完結, 全本, 已完成 and their like (UTF-8); 未完结 or 连载中 is not.
bool SaysFinished(const std::string& statusUtf8);

} // namespace qw
