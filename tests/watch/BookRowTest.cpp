/*
 * Follows a watched book's row: RowsForLines makes rows from the reader's lines, RecordCheck
 * writes a page's result into one, LearnFromCheck draws habits from the result, and RowTip tells
 * the row as text. Tooltips come in the ANSI code page and are turned into UTF-8 before they are
 * compared. Site times are read in the machine's zone, so the expected values are worked out in
 * that zone or chosen to hold in any. The wording of failures is checked apart from rows, as a
 * plain mapping of text.
 */
#include "watch/BookRow.h"

#include "GbkLiteral.h"
#include "text/CodePage.h"
#include "watch/BookCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qw {
namespace {

// Fills in what a good read carries, so that RecordCheck takes the chapter into the row.
BookPageResult Found(const Text& chapter)
{
    BookPageResult result;
    result.found = true;
    result.scope = FailureScope::None;
    result.chapter = chapter;
    result.time = "12:00";
    return result;
}

TEST(BookRow, ARowThatBecomesADuplicateTakesANewIdAndKeepsNoChapter)
{
    std::uint64_t lastId = 0;
    std::vector<BookRow> rows = RowsForLines({}, {{"a", "http://x.test/0"}, {"b", "http://x.test/1"}}, lastId);
    RecordCheck(rows[0], Found("c0"), QDateTime::currentDateTimeUtc(), std::nullopt);
    // Ids are copied because the rows are moved into the next call and change position: "a" goes
    // from index 0 to 1.
    const std::uint64_t readId = rows[0].id;
    const std::uint64_t otherId = rows[1].id;

    // The reader puts the same title above it while its page is read.
    rows = RowsForLines(std::move(rows), {{"A", "http://x.test/2"}, {"a", "http://x.test/0"}, {"b", "http://x.test/1"}},
                        lastId);
    // Titles match without regard to case and the address plays no part: "a" is a duplicate of the
    // "A" above it though their links differ. The first line is the one that stays watched.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].duplicate);
    EXPECT_TRUE(rows[1].duplicate);
    EXPECT_EQ(rows[1].chapter, "") << "a duplicate shows no chapter, though it had been read";
    EXPECT_NE(rows[1].id, readId) << "a page read for the line it was is no longer its own";
    EXPECT_EQ(rows[2].id, otherId) << "an unchanged line keeps its row";

    RecordCheck(rows[1], Found("late"), QDateTime::currentDateTimeUtc(), std::nullopt);
    EXPECT_EQ(rows[1].chapter, "") << "nor does a result handed to it";

    // Without the first line, the duplicate is watched again, as a new line is.
    const std::uint64_t duplicateId = rows[1].id;
    // The id changes on the way back too, so work begun for the duplicate cannot be matched to the
    // watched row by id.
    rows = RowsForLines(std::move(rows), {{"a", "http://x.test/0"}, {"b", "http://x.test/1"}}, lastId);
    EXPECT_FALSE(rows[0].duplicate);
    EXPECT_NE(rows[0].id, duplicateId);
}

TEST(BookRow, WhatAGoodCheckTeachesOfTheBooksHabits)
{
    using namespace std::chrono_literals;
    // Noon UTC the day after: the site's 17:30 of the 17th has passed in every time zone.
    const WallTime now = WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 18)) + 12h;
    // Ten minutes ago as this machine's local time writes it, as a site of this zone would.
    const Text tenMinutesAgo =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>((now - 10min).time_since_epoch()).count())
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
            .toStdString();
    struct Case
    {
        const char* name;
        // The chapter known before the check; empty stands for a first sight, which sets
        // lastChange but adds no arrival.
        Text previous;
        Text chapter;
        Text time;
        Text status;
        bool notModified;
        // What LearnFromCheck should return: true where an arrival was added or the book became
        // finished.
        bool replan;
        std::vector<WallTime> arrivals;
        bool finished;
        bool readBefore = true; ///< half an hour ago
    };
    // A site's time is used when it lies between the last read and now, as 11:50 does between
    // 11:30 and 12:00 UTC. One that is too early, still to come, without a date, or without a last
    // read to bound it gives way to now. A clock counting 64-bit nanoseconds ends in 2262, so the
    // 2263 row checks that such a date also falls back.
    const Case cases[] = {
        {"a first sight", "", "c1", "", "", false, false, {}, false},
        {"the same chapter", "c1", "c1", "", "", false, false, {}, false},
        {"a new chapter at the site's time", "c1", "c2", tenMinutesAgo, "", false, true, {now - 10min}, false},
        {"the site's time before the last read", "c1", "c2", "2026-12-17 17:30", "", false, true, {now}, false},
        {"the site's time, no read before", "c1", "c2", tenMinutesAgo, "", false, true, {now}, false, false},
        {"a new chapter, its time only a time of day", "c1", "c2", "17:30", "", false, true, {now}, false},
        {"a new chapter, its time to come", "c1", "c2", "2027-01-01 00:00", "", false, true, {now}, false},
        {"a time past the year 2262", "c1", "c2", "2263-01-01 00:00", "", false, true, {now}, false},
        {"finished", "c1", "c1", "", test::Gbk("已完本"), false, true, {}, true},
        {"finished, not modified", "c1", "c1", "", test::Gbk("完结"), true, true, {}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BookRow book;
        if (row.readBefore)
            book.lastRead = now - 30min;
        BookPageResult result;
        result.found = true;
        result.chapter = row.chapter;
        result.time = row.time;
        result.status = row.status;
        result.notModified = row.notModified;
        EXPECT_EQ(LearnFromCheck(book, row.previous, result, now), row.replan);
        EXPECT_EQ(book.habits.arrivals, row.arrivals);
        EXPECT_EQ(book.habits.finished, row.finished);
        // Moves on each of these checks, changed or not, since it is the lower bound for the next
        // arrival.
        EXPECT_EQ(book.lastRead, now);
        // lastChange takes the time of the check, not the site's: with an arrival at now - 10min
        // it is still now.
        if (!row.arrivals.empty() || row.previous.empty()) {
            EXPECT_EQ(book.habits.lastChange, now);
        }
    }
}

TEST(BookRow, ASiteTimeInChinasZoneCountsOnlyWhereItIsRight)
{
    using namespace std::chrono_literals;
    // A site in China says its chapter came at 19:50 of the 18th (11:50 UTC); the watch found
    // it at noon UTC, half an hour after its last read. Read in the machine's zone, that time
    // is right only where the clock is China's: in Berlin it is hours to come, in Tokyo an
    // hour before the last read. Elsewhere the time it was found is what is learnt.
    const WallTime now = WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 18)) + 12h;
    const int offset = QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC).toLocalTime().offsetFromUtc();
    const char* zone = std::getenv("TZ");
    // If the zone named by TZ were not in force, the final check would still pass for some other
    // offset, and this zone's case would go untested.
    if (zone && std::string(zone) == "Europe/Berlin") {
        ASSERT_EQ(offset, 3600) << "the zone is in force";
    }
    if (zone && std::string(zone) == "Asia/Tokyo") {
        ASSERT_EQ(offset, 9 * 3600) << "the zone is in force";
    }
    // 19:50 falls between 11:30 and 12:00 UTC just for offsets from 7h50 to 8h20. At +1 it is
    // 18:50 UTC, at +9 it is 10:50.
    const WallTime learnt = ArrivalOf("2026-12-18 19:50", now, now - 30min);
    EXPECT_EQ(learnt, offset == 8 * 3600 ? now - 10min : now) << "offset " << offset;
}

TEST(BookRow, TheHabitsReadASitesTimeAsTheHistoryDoes)
{
    using namespace std::chrono_literals;
    // Local noon of a day: the relative forms are reckoned from it, the absolute ones read as
    // the reader's zone's time.
    const QDateTime noon(QDate(2026, 12, 17), QTime(12, 0));
    const WallTime now{std::chrono::milliseconds(noon.toMSecsSinceEpoch())};
    struct Case
    {
        const char* site;
        std::optional<std::chrono::minutes> before; ///< how long before now; absent: no moment
    };
    // Missing parts are filled in from now: "12-16 12:00" takes its year, and 昨天 23:00 its date,
    // 13 hours before noon. Words after the time, as in 今天11:00更新, do not hinder the reading.
    const Case cases[] = {
        {"2026-12-17 11:30", 30min},
        {"2026/12/17 11:30:00", 30min},
        {"12分钟前", 12min},
        {"3小时前", 180min},
        {"今天11:00更新", 60min},
        {"昨天 23:00", 13h},
        {"12-16 12:00", 24h},
        {"3天前", std::nullopt},            // a day without its hour
        {"2026-12-17 13:00", std::nullopt}, // a time to come
        {"连载中", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.site);
        const std::optional<WallTime> at = SiteTimeOf(Utf8ToAnsi(row.site), now);
        // Stops on a mismatch, so that when a moment was found, row.before can be dereferenced
        // below.
        ASSERT_EQ(at.has_value(), row.before.has_value());
        if (at) {
            EXPECT_EQ(*at, now - *row.before);
        }
    }
}

TEST(BookRow, APauseIntoAnotherDayNamesTheDay)
{
    const QDateTime checked = QDateTime::currentDateTime();
    struct Case
    {
        const char* name;
        QDateTime until;
        QString shown;
    };
    // A pause ending at the check itself stays on the same day whenever the test runs; a later
    // time could slip past midnight.
    const Case cases[] = {
        {"later today", checked, checked.toString(QStringLiteral("HH:mm:ss"))},
        {"tomorrow", checked.addDays(1), checked.addDays(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
    };
    for (const Case& row : cases) {
        BookRow book;
        BookPageResult failed;
        failed.reason = "HTTP 429";
        // The check is given in UTC and the pause in local time, so their days have to be compared
        // in one zone.
        RecordCheck(book, failed, checked.toUTC(), row.until);
        EXPECT_EQ(book.failure, "HTTP 429（暂停访问该站点到 " + row.shown.toStdString() + "）") << row.name;
    }
}

TEST(BookRow, AGoodRowsTooltipGivesTheWholeTextsTheColumnsCut)
{
    BookRow book;
    book.line = WatchedBook{test::Gbk("一个非常非常长的书名，窄栏放不下"), "https://x.test/1"};
    BookPageResult read;
    read.found = true;
    read.chapter = test::Gbk("第一千二百三十四章 一个长得在最新章节栏里显示不全的章节名");
    read.time = "2026-12-17 08:00";
    read.layer = {LayerKind::Tags};
    const QDateTime checked = QDateTime::currentDateTimeUtc();
    RecordCheck(book, read, checked, std::nullopt);
    EXPECT_EQ(book.chapter, read.chapter) << "the cell keeps the text exactly";
    // Compares the whole tooltip, so an added, missing or reordered line fails here. The check is
    // recorded in UTC but shown in local time.
    EXPECT_EQ(AnsiToUtf8(RowTip(book)), "书名：一个非常非常长的书名，窄栏放不下\n"
                                        "最新章节：第一千二百三十四章 一个长得在最新章节栏里显示不全的章节名\n"
                                        "更新时间：2026-12-17 08:00\n"
                                        "读取：页面标记\n"
                                        "上次检查：" +
                                            checked.toLocalTime().toString(QStringLiteral("HH:mm:ss")).toStdString());
}

TEST(BookRow, ATooltipSaysWhenATableOfContentsWasReadOnlyToItsBound)
{
    for (const bool cut : {false, true}) {
        BookRow book;
        book.line = WatchedBook{"t", "https://x.test/1"};
        BookPageResult read;
        read.found = true;
        read.chapter = "c";
        read.layer = {LayerKind::SourceToc, "s"};
        read.tocCut = cut;
        RecordCheck(book, read, QDateTime::currentDateTimeUtc(), std::nullopt);
        const std::string tip = AnsiToUtf8(RowTip(book));
        EXPECT_NE(tip.find("读取：书源 s（目录）"), std::string::npos) << tip;
        // Works in both directions: the note must appear when tocCut is set and be absent when it
        // is not.
        EXPECT_EQ(tip.find("目录只读了前 20 页") != std::string::npos, cut) << tip;
    }
}

TEST(BookRow, ATooltipsTimesAreInTheClocksLocalTime)
{
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(15, 30), Qt::UTC);
    struct Case
    {
        const char* name;
        int offsetHours;
        QDateTime lastGood;
        QDateTime nextRead;
        const char* lastShown;
        const char* nextShown;
    };
    // 15:30 UTC is 23:30 at +8 and 10:30 at -5. Eleven hours back is 04:30 UTC, the same UTC day,
    // but 23:30 of the day before at -5, so the date appears only if days are compared in the
    // clock's zone.
    const Case cases[] = {
        {"China, read today", 8, now.addSecs(-60), now.addSecs(600), "上次检查：23:29:00", "下次检查：23:40"},
        {"China, next read after midnight", 8, now.addSecs(-60), now.addSecs(3600), "上次检查：23:29:00",
         "下次检查：12-18 00:30"},
        {"New York, read yesterday in its time", -5, now.addSecs(-11 * 3600), now.addSecs(60),
         "上次检查：2026-12-16 23:30:00", "下次检查：10:31"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BookRow book;
        book.line = WatchedBook{"t", "https://x.test/1"};
        book.chapter = "c";
        book.layer = {LayerKind::Tags};
        book.lastGood = row.lastGood;
        book.nextRead = row.nextRead;
        // Handing over the moment and the offset in seconds keeps the texts independent of the
        // machine's own zone and date.
        const std::string tip = AnsiToUtf8(RowTip(book, {now, row.offsetHours * 3600}));
        EXPECT_NE(tip.find(row.lastShown), std::string::npos) << tip;
        EXPECT_NE(tip.find(row.nextShown), std::string::npos) << tip;
    }
}

TEST(ReaderFailureText, SaysItInChineseFirstAndWraps)
{
    // Known status codes get their own words, others such as 418 the general 网站出错, and the
    // server's words follow a colon if there are any. A pause in brackets after a network failure
    // is kept. A reason without a translation, HTTP/2 stream error included, passes through
    // unchanged.
    const struct
    {
        const char* reason;
        const char* told;
    } cases[] = {
        {"HTTP 500 Internal Server Error", "网站出错（HTTP 500）：Internal Server Error"},
        {"HTTP 404 Not Found", "页面不存在（HTTP 404）：Not Found"},
        {"HTTP 403", "网站拒绝访问（HTTP 403）"},
        {"HTTP 429 Too Many Requests", "访问过于频繁（HTTP 429）：Too Many Requests"},
        {"HTTP 503 Service Unavailable", "网站暂时不可用（HTTP 503）：Service Unavailable"},
        {"HTTP 418 I'm a teapot", "网站出错（HTTP 418）：I'm a teapot"},
        {"连接被拒绝", "网站拒绝连接"},
        {"找不到主机", "找不到网站"},
        {"连接被拒绝（暂停访问该站点到 18:00）", "网站拒绝连接（暂停访问该站点到 18:00）"},
        {"规则未匹配", "规则未匹配"},
        {"HTTP/2 stream error", "HTTP/2 stream error"},
        // The server's words are its own, and long: wrapped every 40 characters.
        {"HTTP 500 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "网站出错（HTTP 500）：aaaaaaaaaaaaaaaaaaaaaaaaa\naaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    // The wrap counts characters, not bytes: the lead up to the colon takes 15, so 25 letters
    // complete the first 40 and the other 25 go to the next line.
    for (const auto& row : cases)
        EXPECT_EQ(ReaderFailureText(row.reason), row.told) << row.reason;
}

} // namespace
} // namespace qw
