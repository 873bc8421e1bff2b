#include "watch/BookRow.h"

#include "report/SiteTime.h"
#include "storage/ProfileText.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "watch/HostPace.h"

#include <set>
#include <utility>

namespace qw {
namespace {

// The comparison store knows a book by its title (letter case of ASCII letters aside): a
// later line of the same title would share the first one's confirmed chapter.
void MarkDuplicates(std::vector<BookRow>& rows, std::uint64_t& lastId)
{
    std::set<Text> titles;
    for (BookRow& row : rows) {
        const bool duplicate = !row.line.title.empty() && !titles.insert(FoldProfileName(row.line.title)).second;
        if (duplicate && !row.duplicate) {
            // A new id: a page still being read for the line it was is no longer its own.
            row.id = ++lastId;
            row.chapter.clear();
            row.time.clear();
            row.failure.clear();
            row.lastGood = {};
        }
        if (!duplicate && row.duplicate)
            row.id = ++lastId; // watched from now on: read at once, as a new line is
        row.duplicate = duplicate;
    }
}

// The reader's own lines of a row's tip: its shelves and why its source did not read it.
std::string ReaderLines(const BookRow& row)
{
    std::string lines;
    if (!row.setting.groups.empty()) {
        lines += "\n分组：";
        for (std::size_t i = 0; i < row.setting.groups.size(); ++i)
            lines += (i ? "、" : "") + ShownUtf8(row.setting.groups[i]);
    }
    if (!row.sourceNote.empty())
        lines += "\n" + ShownUtf8(row.sourceNote);
    return lines;
}

} // namespace

std::vector<BookRow> RowsForLines(std::vector<BookRow> old, std::vector<WatchedBook> lines, std::uint64_t& lastId)
{
    std::vector<bool> taken(old.size(), false);
    std::vector<BookRow> rows;
    rows.reserve(lines.size());
    for (WatchedBook& line : lines) {
        std::size_t match = 0;
        while (match < old.size() && (taken[match] || !(old[match].line == line)))
            ++match;
        if (match < old.size()) {
            taken[match] = true;
            rows.push_back(std::move(old[match]));
            continue;
        }
        BookRow row;
        row.id = ++lastId;
        row.host = HostKey(line.address);
        row.line = std::move(line);
        rows.push_back(std::move(row));
    }
    MarkDuplicates(rows, lastId);
    return rows;
}

void RecordCheck(BookRow& row, const BookPageResult& result, const QDateTime& checkedUtc,
                 const std::optional<QDateTime>& hostPausedUntil)
{
    if (row.duplicate)
        return; // never read, so it never shows what a page said
    if (result.found) {
        row.chapter = result.chapter;
        row.time = result.time;
        row.lastGood = checkedUtc;
        row.failure.clear();
        row.layer = result.layer;
        row.tocCut = result.tocCut;
        return;
    }
    row.failure = result.reason;
    if (hostPausedUntil) {
        // A pause into another day (a Retry-After of hours) says which day.
        const bool today = hostPausedUntil->date() == checkedUtc.toLocalTime().date();
        const QString format = today ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
        row.failure += "（暂停访问该站点到 " + hostPausedUntil->toString(format).toStdString() + "）";
    }
}

Text RowNote(const BookRow& row, const ShownClock& clock)
{
    if (row.duplicate)
        return Utf8ToAnsi("书名重复");
    if (row.failure.empty()) {
        if (!row.setting.paused)
            return {};
        // Greyed as a failed row is, with what the reader would otherwise find in the tip.
        std::string note = "已暂停追更：只在“立即检查”时读取";
        if (const Text tip = RowTip(row, clock); !tip.empty())
            note += "\n" + AnsiToUtf8(tip);
        else
            note += ReaderLines(row);
        return Utf8ToAnsi(note);
    }
    const std::string good =
        row.lastGood.isValid()
            ? std::string("上次成功检查：") +
                  row.lastGood.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
            : std::string("还没有成功检查过");
    return Utf8ToAnsi("最近一次检查失败：" + ReaderFailureText(row.failure) + "\n" + good + ReaderLines(row));
}

bool LearnFromCheck(BookRow& row, TextView previousChapter, const BookPageResult& result, WallTime now)
{
    if (!result.found || row.duplicate)
        return false;
    const std::optional<WallTime> previousRead = std::exchange(row.lastRead, now);
    bool replan = false;
    if (const bool finished = SaysFinished(AnsiToUtf8(result.status)); finished != row.habits.finished) {
        row.habits.finished = finished;
        replan = true;
    }
    if (result.notModified)
        return replan;
    if (previousChapter.empty()) {
        if (!row.habits.lastChange)
            row.habits.lastChange = now; // first seen: quiet is counted from here
        return replan;
    }
    if (result.chapter == previousChapter)
        return replan;
    row.habits.arrivals.push_back(ArrivalOf(result.time, now, previousRead));
    std::erase_if(row.habits.arrivals, [&](WallTime at) { return now - at >= kHabitMemory; });
    row.habits.lastChange = now;
    return true;
}

std::optional<WallTime> SiteTimeOf(TextView timeGbk, WallTime now)
{
    const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::optional<SiteTimeReading> read =
        ReadSiteTime(QString::fromStdString(AnsiToUtf8(timeGbk)), QDateTime::fromMSecsSinceEpoch(nowMs));
    // A day without its hour says too little of when a chapter came.
    if (!read || read->dateOnly)
        return std::nullopt;
    // Compared in milliseconds: a year past 2262 does not fit the wall clock's nanoseconds.
    const qint64 atMs = read->at.toMSecsSinceEpoch();
    if (atMs > nowMs)
        return std::nullopt; // a time to come is a site's mistake
    return WallTime{std::chrono::milliseconds(atMs)};
}

WallTime ArrivalOf(TextView timeGbk, WallTime found, std::optional<WallTime> lastRead)
{
    if (!lastRead)
        return found;
    const std::optional<WallTime> site = SiteTimeOf(timeGbk, found);
    return site && *site >= *lastRead - kSiteTimeMargin ? *site : found;
}

ShownClock ShownClock::Now()
{
    const QDateTime local = QDateTime::currentDateTime();
    return {local.toUTC(), local.offsetFromUtc()};
}

Text RowTip(const BookRow& row, const ShownClock& clock)
{
    if (!row.failure.empty() || row.duplicate || row.layer.empty())
        return {};
    const QDate today = clock.nowUtc.toOffsetFromUtc(clock.utcOffsetSeconds).date();
    const auto local = [&](const QDateTime& utc) { return utc.toOffsetFromUtc(clock.utcOffsetSeconds); };
    // The whole texts the narrow columns may cut, then how and when the book is read.
    std::string tip = "书名：" + AnsiToUtf8(row.line.title) + "\n最新章节：" + AnsiToUtf8(row.chapter);
    if (!row.time.empty())
        tip += "\n更新时间：" + AnsiToUtf8(row.time);
    tip += "\n读取：" + ReadingLayerName(row.layer);
    if (row.tocCut)
        tip += "（目录只读了前 " + std::to_string(kMaxTocPages) + " 页）";
    if (row.lastGood.isValid()) {
        const QDateTime at = local(row.lastGood);
        tip += "\n上次检查：" +
               at.toString(at.date() == today ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                   .toStdString();
    }
    if (row.habits.finished)
        tip += "\n已完本";
    if (!row.usualHours.empty())
        tip += "\n" + row.usualHours;
    if (row.nextRead) {
        const QDateTime at = local(*row.nextRead);
        tip += "\n下次检查：" +
               at.toString(at.date() == today ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm")).toStdString();
    }
    tip += ReaderLines(row);
    return Utf8ToAnsi(tip);
}

void ShowBookRow(BookTable& table, int index, const BookRow& row, const ShownClock& clock)
{
    table.SetCellText(index, BookTable::ChapterColumn, row.chapter);
    table.SetCellText(index, BookTable::TimeColumn, row.time);
    // A marked row's note is its tooltip (a paused one's holds the tip too): a tip set after
    // it would take its place.
    const Text note = RowNote(row, clock);
    table.MarkRowFailed(index, note);
    table.MarkRowPaused(index, row.setting.paused);
    if (note.empty()) {
        if (const Text tip = RowTip(row, clock); !tip.empty())
            table.SetRowTip(index, tip);
    }
}

} // namespace qw
