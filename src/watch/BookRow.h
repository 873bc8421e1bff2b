#pragma once
// A watched book as its row in the list shows it: the line it comes from, what its checks
// found, and the texts its row shows from that. Also how the rows follow a new list: a line
// that did not change keeps its row's state, and a title listed again is marked, not read.
// No threads and no timers: the fetch engine keeps the rows, this says what they show.

#include "text/Text.h"
#include "watch/BookCheck.h"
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
    std::string layer;   ///< what read the last good check (UTF-8)
    bool duplicate = false;
};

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

/// The mark of a failed or duplicate row, in GBK; "" when the row is fine.
Text RowNote(const BookRow& row);
/// What read the row's last good check ("读取：…", GBK); "" when the row is marked.
Text RowTip(const BookRow& row);

/// Shows the row's chapter, time, mark and tip in line `index` of `table`.
void ShowBookRow(BookTable& table, int index, const BookRow& row);

} // namespace qw
