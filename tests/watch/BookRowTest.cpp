#include "watch/BookRow.h"

#include "text/CodePage.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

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
    const std::uint64_t readId = rows[0].id;
    const std::uint64_t otherId = rows[1].id;

    // The reader puts the same title above it while its page is read.
    rows = RowsForLines(std::move(rows), {{"A", "http://x.test/2"}, {"a", "http://x.test/0"}, {"b", "http://x.test/1"}},
                        lastId);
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
    rows = RowsForLines(std::move(rows), {{"a", "http://x.test/0"}, {"b", "http://x.test/1"}}, lastId);
    EXPECT_FALSE(rows[0].duplicate);
    EXPECT_NE(rows[0].id, duplicateId);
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
    const Case cases[] = {
        {"later today", checked, checked.toString(QStringLiteral("HH:mm:ss"))},
        {"tomorrow", checked.addDays(1), checked.addDays(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
    };
    for (const Case& row : cases) {
        BookRow book;
        BookPageResult failed;
        failed.reason = "HTTP 429";
        RecordCheck(book, failed, checked.toUTC(), row.until);
        EXPECT_EQ(book.failure, "HTTP 429（暂停访问该站点到 " + row.shown.toStdString() + "）") << row.name;
    }
}

} // namespace
} // namespace qw
