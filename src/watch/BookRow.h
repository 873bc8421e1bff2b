#pragma once
// A watched book as its row in the list shows it: the line it comes from, what its checks
// found, and the texts its row shows from that. Also how the rows follow a new list: a line
// that did not change keeps its row's state, and a title listed again is marked, not read.
// No threads and no timers: the fetch engine keeps the rows, this says what they show.

#include "text/Text.h"
#include "watch/BookCheck.h"
#include "watch/BookHabits.h"
#include "watch/BookSettings.h"
#include "watch/BookTable.h"
#include "watch/WatchList.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

struct BookRow
{
    std::uint64_t id = 0; ///< new for each line the rows take on, and when a duplicate becomes watched
    WatchedBook line;
    std::string host;
    Text chapter;
    Text time;
    QDateTime lastGood;  ///< UTC; shown in local time
    std::string failure; ///< of the latest check, UTF-8; "" when it went well
    ReadingLayer layer;  ///< what read the last good check
    bool tocCut = false; ///< the last good check read a table of contents only to its bound of pages
    bool duplicate = false;
    BookHabits habits;                 ///< when its chapters came, for its next reads
    std::string usualHours;            ///< what the tooltip says of them (UTF-8), "" when nothing is learnt
    std::optional<QDateTime> nextRead; ///< UTC; absent while re-checks are off
    std::optional<WallTime> lastRead;  ///< the schedule's time of the last good read
    BookSetting setting;               ///< the reader's for this book (paused, shelves, its source)
    /// Why the source the book names did not read it (UTF-8), from its last read; "" when it did.
    std::string sourceNote;
};

/// A site's time counts for a book's habits only this much before its last good read.
inline constexpr std::chrono::minutes kSiteTimeMargin{5};

/// The rows for `lines`, in their order: each line takes the state of the first row not yet
/// taken that has the same line, else is a new row with the next id after `lastId`. Later
/// lines of a title (ASCII letter case aside) are duplicates with empty cells; a row that
/// becomes one takes a new id, so a result for the line it was finds no row.
std::vector<BookRow> RowsForLines(std::vector<BookRow> old, std::vector<WatchedBook> lines, std::uint64_t& lastId);

/// Puts a check's result into the row; a duplicate row takes none. A good one replaces the cells and clears the
/// failure; a failed one keeps the cells and notes why, with the time its host is paused
/// until (local time) when it is.
void RecordCheck(BookRow& row, const BookPageResult& result, const QDateTime& checkedUtc,
                 const std::optional<QDateTime>& hostPausedUntil);

/// What a good check teaches of the book's habits: a chapter other than the row's last one
/// came (ArrivalOf: at the site's time when that lies within the wait since the book's last
/// good read, else at `now`),
/// and whether the page says the book is finished. `previousChapter` is the row's chapter
/// before the check; a first sight is the book's first known change. True when the book's
/// next read should be planned again.
bool LearnFromCheck(BookRow& row, TextView previousChapter, const BookPageResult& result, WallTime now);

/// The site's time of a chapter as a moment, when it reads (ReadSiteTime) as a date and a
/// time of day in local time no later than `now`: "2026-12-17 18:05", with seconds or slashes
/// too, or written relative to `now` ("12分钟前", "昨天 22:52"); a day alone ("3天前") is none.
std::optional<WallTime> SiteTimeOf(TextView timeGbk, WallTime now);

/// When a chapter found at `found` came: the site's time when it lies between the book's last
/// good read (less kSiteTimeMargin) and `found`, else `found`. A site writes its own zone's
/// time (China's), which is read in the machine's: for a reader elsewhere it is hours off, and
/// then it cannot lie within the wait. Without a last read, `found`.
WallTime ArrivalOf(TextView timeGbk, WallTime found, std::optional<WallTime> lastRead);

/// The reader's clock as a row's texts show it: now in UTC and the offset of local time.
/// The engine keeps the offset and looks it up again once a minute: converting each time
/// shown to local time through the time zone costs a look at the zone's file.
struct ShownClock
{
    QDateTime nowUtc;
    int utcOffsetSeconds = 0;
    /// The system's clock and zone, looked up now.
    static ShownClock Now();
};

/// The mark of a failed, duplicate or paused row, in GBK; "" when the row is fine. A paused
/// row's holds its tip (RowTip, in the local time of `clock`) below the pause.
Text RowNote(const BookRow& row, const ShownClock& clock = ShownClock::Now());

/// What read the row's last good check ("读取：…"), whether the book is finished, when its
/// chapters usually come and when it is read next, one to a line (GBK), in the local time
/// of `clock`; "" when the row is marked.
Text RowTip(const BookRow& row, const ShownClock& clock = ShownClock::Now());

/// Shows the row's chapter, time, mark and tip in line `index` of `table`.
void ShowBookRow(BookTable& table, int index, const BookRow& row, const ShownClock& clock = ShownClock::Now());

} // namespace qw
