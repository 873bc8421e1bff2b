/*
 * Exercises the history file against an in-memory file system, where files.files[kPath] is the
 * file's bytes. A test seeds those bytes with HistoryText or by hand, or starts without them,
 * calls Add or Confirm, and then checks the entries from Read, the raw text or both. Read shows
 * just what parses as an entry, while the raw text shows that lines which do not parse keep their
 * place and bytes. The last test wraps the memory in WatchedFiles to fail reads and to see whether
 * writes happen under the folder lock.
 */
#include "report/UpdateHistory.h"

#include "FakeFileSystem.h"
#include "ForwardingFileSystem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw {
namespace {

const std::string kPath = "/data/history.jsonl";

QDateTime At(int minute, int offsetHours = 8)
{
    // The minute goes straight into QTime, so it must be 0 to 59; 60 would give an invalid time.
    return QDateTime(QDate(2026, 12, 16), QTime(10, minute), Qt::OffsetFromUTC, offsetHours * 3600);
}

HistoryEntry Entry(const QString& title, const QString& chapter, int minute = 0)
{
    // The last member, the confirmation time, starts out empty. Entries made without a minute
    // share the time 10:00, so where a test speaks of the oldest it means the first in the file.
    return {At(minute), title, chapter, QStringLiteral("2026-12-16 09:59"), QStringLiteral("http://127.0.0.1/b"), {}};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    // start is the beginning of the line not yet ended. For an "a", a line feed and a "b" it stops
    // at 2 while the size is 3, and the check after the loop fails; an empty text gives no lines
    // and passes.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
    return lines;
}

TEST(UpdateHistory, ALineHoldsTheChangeInUtf8WithItsOffset)
{
    test::FakeFileSystem files;
    UpdateHistory history(kPath, files);
    // The quotes and the tab in the chapter have to be escaped as JSON, and the change must still
    // fill exactly one line.
    ASSERT_TRUE(history.Add(Entry(QStringLiteral("斗破苍穹"), QStringLiteral("第一千章 \"终\"\t"), 5)).written);

    const std::vector<std::string> lines = Lines(files.files[kPath]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("斗破苍穹"), std::string::npos) << "UTF-8 as it is, not escaped: " << lines[0];
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(lines[0])).object();
    EXPECT_EQ(object.value(QLatin1String("found")).toString(), QStringLiteral("2026-12-16T10:05:00+08:00"));
    EXPECT_EQ(object.value(QLatin1String("title")).toString(), QStringLiteral("斗破苍穹"));
    EXPECT_EQ(object.value(QLatin1String("chapter")).toString(), QStringLiteral("第一千章 \"终\"\t"));
    EXPECT_EQ(object.value(QLatin1String("time")).toString(), QStringLiteral("2026-12-16 09:59"));
    EXPECT_EQ(object.value(QLatin1String("address")).toString(), QStringLiteral("http://127.0.0.1/b"));
    // An unconfirmed entry still writes the key, with null as its value.
    EXPECT_TRUE(object.contains(QLatin1String("confirmed")));
    EXPECT_TRUE(object.value(QLatin1String("confirmed")).isNull());

    EXPECT_TRUE(history.Confirm(QStringLiteral("斗破苍穹"), QStringLiteral("第一千章 \"终\"\t"), At(7, 0)));
    const std::vector<HistoryEntry> read = history.Read();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].confirmed);
    // QDateTime compares instants, so 18:07 at +08:00 would pass here too; the text check after it
    // pins the offset.
    EXPECT_EQ(*read[0].confirmed, At(7, 0));
    EXPECT_EQ(read[0].confirmed->toString(Qt::ISODate), QStringLiteral("2026-12-16T10:07:00Z"));
}

TEST(UpdateHistory, KeepsTheLastThousandEntries)
{
    test::FakeFileSystem files;
    UpdateHistory history(kPath, files);
    std::vector<HistoryEntry> many;
    // Fills the file up to the limit in one go; the single Add then makes 1001 entries, and 书0 has
    // to go.
    for (int i = 0; i < 1000; ++i)
        many.push_back(Entry(QStringLiteral("书%1").arg(i), QStringLiteral("章")));
    files.files[kPath] = HistoryText(many);

    ASSERT_TRUE(history.Add(Entry(QStringLiteral("最新"), QStringLiteral("章"))).written);
    const std::vector<HistoryEntry> kept = history.Read();
    ASSERT_EQ(kept.size(), UpdateHistory::kKeptEntries);
    EXPECT_EQ(kept.front().title, QStringLiteral("书1")) << "the oldest went";
    EXPECT_EQ(kept.back().title, QStringLiteral("最新"));
    EXPECT_EQ(Lines(files.files[kPath]).size(), 1000u);
}

TEST(UpdateHistory, ADamagedLineIsSkippedAndNeverCostsTheOthers)
{
    // HistoryText ends its lines with a line feed, which lets the texts be joined with a bad line
    // between them.
    const std::string good1 = HistoryText({Entry(QStringLiteral("甲"), QStringLiteral("一"))});
    const std::string good2 = HistoryText({Entry(QStringLiteral("乙"), QStringLiteral("二"))});
    const struct
    {
        const char* name;
        std::string line;
    } rows[] = {
        {"not json", "garbage"},
        {"cut short by a crash", good1.substr(0, good1.size() / 2)},
        {"an array", "[1,2]"},
        {"no found", R"({"title":"t","chapter":"c"})"},
        {"found is no time", R"({"found":"yesterday","title":"t","chapter":"c"})"},
        {"title is a number", R"({"found":"2026-12-16T10:00:00Z","title":1,"chapter":"c"})"},
        {"time is an object", R"({"found":"2026-12-16T10:00:00Z","title":"t","chapter":"c","time":{}})"},
        {"confirmed is no time", R"({"found":"2026-12-16T10:00:00Z","title":"t","chapter":"c","confirmed":true})"},
        {"bytes that are no UTF-8", "{\"found\":\"\xff\xfe\"}"},
    };
    for (const auto& row : rows) {
        // The bad line stands between two good ones, so a parser that stopped at it would lose 乙.
        const std::vector<HistoryEntry> entries = ParseHistory(good1 + row.line + "\n" + good2);
        ASSERT_EQ(entries.size(), 2u) << row.name;
        EXPECT_EQ(entries[0].title, QStringLiteral("甲")) << row.name;
        EXPECT_EQ(entries[1].title, QStringLiteral("乙")) << row.name;
    }

    // And the next write keeps both good entries, and every other line in its place.
    test::FakeFileSystem files;
    // Three lines that are no entries: a note ended by CR LF, a JSON object without title and
    // chapter, and an empty line. Their bytes are compared whole, so even the CR must come through
    // a rewrite.
    const std::string others =
        "# a note of mine\r\n" + std::string(R"({"found":"2027-01-01T00:00:00Z","v":2})") + "\n\n";
    files.files[kPath] = good1 + others + good2;
    UpdateHistory history(kPath, files);
    ASSERT_TRUE(history.Add(Entry(QStringLiteral("丙"), QStringLiteral("三"))).written);
    const std::vector<HistoryEntry> after = history.Read();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].title, QStringLiteral("甲"));
    EXPECT_EQ(after[1].title, QStringLiteral("乙"));
    const std::string third = HistoryText({Entry(QStringLiteral("丙"), QStringLiteral("三"))});
    EXPECT_EQ(files.files[kPath], good1 + others + good2 + third);
    // Confirming changes the first line, so just the part after it can be compared byte for byte.
    ASSERT_TRUE(history.Confirm(QStringLiteral("甲"), QStringLiteral("一"), At(9)));
    EXPECT_TRUE(files.files[kPath].ends_with(others + good2 + third)) << "a confirmation too";
}

TEST(UpdateHistory, AFileOfForeignLinesOnlyKeepsThemAndTakesTheNewEntry)
{
    // Lines the program cannot read (a note, another program's, a newer version's) never
    // stop the history: each stays byte for byte, and the entries go after them.
    struct Case
    {
        const char* name;
        std::string before;
        std::string kept; ///< what precedes the new entry
    };
    const Case cases[] = {
        {"a newer version's lines", "{\"v\":2,\"when\":1}\n{\"v\":2,\"when\":2}\n",
         "{\"v\":2,\"when\":1}\n{\"v\":2,\"when\":2}\n"},
        {"a note of the reader's", "# 我的记录\r\n", "# 我的记录\r\n"},
        {"a note without a line end", "hello", "hello\n"},
        {"blank lines only", "\n \n", "\n \n"},
        {"empty", "", ""},
    };
    const std::string first = HistoryText({Entry(QStringLiteral("甲"), QStringLiteral("一"))});
    const std::string second = HistoryText({Entry(QStringLiteral("乙"), QStringLiteral("二"))});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::FakeFileSystem files;
        files.files[kPath] = row.before;
        UpdateHistory history(kPath, files);
        // Checked right after Add returns, so the callback must have run by then.
        bool feedWritten = false;
        const auto added =
            history.Add(Entry(QStringLiteral("甲"), QStringLiteral("一")), [&](const auto&) { feedWritten = true; });
        EXPECT_TRUE(added.written);
        EXPECT_TRUE(feedWritten) << "the feed follows the history";
        // For the note without a line end the history has to supply the line feed itself;
        // otherwise the new entry would run on from "hello" and could not be read.
        EXPECT_EQ(files.files[kPath], row.kept + first);
        ASSERT_TRUE(history.Add(Entry(QStringLiteral("乙"), QStringLiteral("二"))).written) << "and the next one";
        EXPECT_EQ(files.files[kPath], row.kept + first + second);
        // The foreign lines are in the file but not among the entries, so the count is 2.
        EXPECT_EQ(history.Read().size(), 2u);
    }
}

TEST(UpdateHistory, TheOldestEntriesGoButNoOtherLine)
{
    test::FakeFileSystem files;
    std::vector<HistoryEntry> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back(Entry(QStringLiteral("书%1").arg(i), QStringLiteral("章")));
    files.files[kPath] = "not an entry\n" + HistoryText(many);
    UpdateHistory history(kPath, files);
    ASSERT_TRUE(history.Add(Entry(QStringLiteral("最新"), QStringLiteral("章"))).written);
    const std::vector<std::string> lines = Lines(files.files[kPath]);
    // The limit counts entries and not lines: 1 foreign line and 1000 entries, plus the added one
    // and less 书0, make 1001 lines.
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0], "not an entry");
    EXPECT_EQ(history.Read().front().title, QStringLiteral("书1"));
}

TEST(UpdateHistory, AnUnconfirmedChangeFoundAgainIsNotAddedTwice)
{
    test::FakeFileSystem files;
    UpdateHistory history(kPath, files);
    const QString title = QStringLiteral("书");
    EXPECT_TRUE(history.Add(Entry(title, QStringLiteral("一"), 1)).isNew);
    EXPECT_FALSE(history.Add(Entry(title, QStringLiteral("一"), 2)).isNew) << "a restart finds it again";
    EXPECT_TRUE(history.Add(Entry(QStringLiteral("别的书"), QStringLiteral("一"), 3)).isNew);
    // The search must go past the latest line, as the unconfirmed 一 of this book now lies before
    // another book's entry.
    EXPECT_FALSE(history.Add(Entry(title, QStringLiteral("一"), 4)).isNew) << "another book between";
    EXPECT_TRUE(history.Add(Entry(title, QStringLiteral("二"), 5)).isNew) << "a newer chapter";
    EXPECT_TRUE(history.Confirm(title, QStringLiteral("二"), At(6)));
    EXPECT_FALSE(history.Confirm(title, QStringLiteral("二"), At(7))) << "confirmed once";
    // A confirmed entry does not block a new one with the same chapter. The adds at minutes 1, 3,
    // 5 and 8 are kept, hence 4 entries at the end.
    EXPECT_TRUE(history.Add(Entry(title, QStringLiteral("二"), 8)).isNew) << "confirmed, then seen anew";
    EXPECT_EQ(history.Read().size(), 4u);
}

/// Fails reads of the history, or notes whether the folder lock is held while it is replaced.
class WatchedFiles : public test::ForwardingFileSystem
{
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Set in the middle of a test to make reads fail from then on; writes still go through to the
    // target.
    bool failReads = false;
    int locksHeld = 0;
    // The value of locksHeld at each replacement, in order; a 0 would be a write without the lock.
    std::vector<int> locksAtReplace;

    ReadResult ReadFile(const std::string& path) const override
    {
        return failReads ? ReadResult{ReadResult::Status::Failed, {}} : ForwardingFileSystem::ReadFile(path);
    }
    bool ReplaceFile(const std::string& path, std::string_view bytes) override
    {
        // Noted before the write is passed on, so a failed write would be recorded as well.
        locksAtReplace.push_back(locksHeld);
        return ForwardingFileSystem::ReplaceFile(path, bytes);
    }
    std::unique_ptr<Lock> LockFolder(const std::string& folder) override
    {
        struct Counted : Lock
        {
            // Counts up when made and down when destroyed, which a unique_ptr to Lock reaches
            // through Lock's virtual destructor. It refers to locksHeld, so the file system must
            // outlive the locks it hands out.
            explicit Counted(int& count) : m_count(count) { ++m_count; }
            ~Counted() override { --m_count; }
            int& m_count;
        };
        // When the target gives no lock, neither does this one, and the count stays as it is.
        return Target().LockFolder(folder) ? std::make_unique<Counted>(locksHeld) : nullptr;
    }
};

TEST(UpdateHistory, WritesUnderTheFolderLockAndNeverOverAnUnreadableFile)
{
    test::FakeFileSystem memory;
    WatchedFiles files(memory);
    UpdateHistory history(kPath, files);
    ASSERT_TRUE(history.Add(Entry(QStringLiteral("甲"), QStringLiteral("一"))).written);
    ASSERT_TRUE(history.Confirm(QStringLiteral("甲"), QStringLiteral("一"), At(3)));
    // One replacement by Add and one by Confirm, each with exactly one lock held.
    EXPECT_EQ(files.locksAtReplace, (std::vector<int>{1, 1}));

    // Taken from the memory behind the wrapper, which failReads does not affect.
    const std::string before = memory.files[kPath];
    files.failReads = true;
    // With the file unreadable Add cannot look for an earlier entry, so it reports the change as
    // new but not written. Writing anyway would lose the entries already in the file.
    const UpdateHistory::Added added = history.Add(Entry(QStringLiteral("乙"), QStringLiteral("二")));
    EXPECT_TRUE(added.isNew);
    EXPECT_FALSE(added.written);
    EXPECT_FALSE(history.Confirm(QStringLiteral("甲"), QStringLiteral("一"), At(4)));
    EXPECT_EQ(memory.files[kPath], before);
}

} // namespace
} // namespace qw
