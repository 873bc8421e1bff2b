/*
 * Exercises the code that saves what was learnt about books' arrival times and loads it again.
 * HabitText and ParseHabits turn habits into JSON lines and back, HabitStore merges them into a
 * file through a FileSystem, and LoadLearntHabits combines that file with the update history.
 * JoinLearnt folds earlier habits into newer ones. Times are reckoned from one fixed moment,
 * passed in as the present, so the 30-day limit falls in the same place on every run. The tests of
 * file modes, long histories and tails use real files in the temporary folder.
 */
#include "watch/HabitFile.h"

#include "FakeFileSystem.h"
#include "GbkLiteral.h"
#include "report/UpdateHistory.h"
#include "storage/NativePath.h"
#include "text/CodePage.h"
#include "watch/HabitLoader.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace qw {
namespace {

using namespace std::chrono;
using test::FakeFileSystem;

// A whole second, so moments a whole number of days earlier survive a file that keeps seconds and
// can be compared without rounding.
const WallTime kNow = WallTime(sys_days(year(2026) / December / 18)) + hours(10);

// Takes fractions, such as 0.1 for 8640 seconds. The cast from floating point can leave a part
// below a second, which is why the round-trip test floors its expected times.
WallTime DaysAgo(double days)
{
    return kNow - duration_cast<WallTime::duration>(duration<double, std::ratio<86400>>(days));
}

BookHabits Habits(std::vector<WallTime> arrivals, std::optional<WallTime> lastChange, bool finished = false)
{
    return {std::move(arrivals), lastChange, finished};
}

TEST(HabitFile, WhatIsWrittenIsReadBackToTheSecondWithinTheMonth)
{
    const Text title = Utf8ToAnsi("诡秘之主");
    LearntHabits books;
    books[title] = Habits({DaysAgo(1), DaysAgo(29.9), DaysAgo(30.5), DaysAgo(2)}, DaysAgo(1));
    // A book without arrivals still gets a line here. The 30-day limit applies to arrivals and not
    // to lastChange, so a change 40 days ago comes back.
    books["finished"] = Habits({}, DaysAgo(40), true);
    books["nothing learnt"] = Habits({}, std::nullopt);
    const std::string text = HabitText(books, kNow);
    EXPECT_NE(text.find("诡秘之主"), std::string::npos) << "titles are UTF-8 in the file";
    EXPECT_EQ(text.find("nothing learnt"), std::string::npos) << "a book with nothing learnt takes no line";

    const LearntHabits read = ParseHabits(text, kNow);
    ASSERT_EQ(read.size(), 2u);
    // The lambda's own name already hides the duration type inside its body, so the type has to be
    // written with its namespace.
    const auto seconds = [](WallTime at) { return floor<std::chrono::seconds>(at); };
    const BookHabits& book = read.at(title);
    const std::vector<WallTime> expected = {seconds(DaysAgo(29.9)), seconds(DaysAgo(2)), seconds(DaysAgo(1))};
    EXPECT_EQ(book.arrivals, expected) << "sorted, and the one past 30 days is gone";
    EXPECT_EQ(book.lastChange, seconds(DaysAgo(1)));
    EXPECT_FALSE(book.finished);
    EXPECT_TRUE(read.at("finished").finished);
    EXPECT_EQ(read.at("finished").lastChange, seconds(DaysAgo(40))) << "a quiet book keeps when it last changed";
}

TEST(HabitFile, ALineThatIsNoBookIsSkippedAndALaterLineOfATitleWins)
{
    const long long day = duration_cast<seconds>(DaysAgo(1).time_since_epoch()).count();
    const std::string at = std::to_string(day);
    // Two titles survive. The line for "b" is dropped whole because its time is a string, while
    // "c" loses just the bad entries of its array: a fraction, a negative, a string and a number
    // too large. The input also has a CRLF ending, a blank line and a last line without a newline,
    // none of which may upset the lines around them.
    const std::string text = "{\"title\":\"a\",\"arrivals\":[" + at + "],\"lastChange\":" + at +
                             "}\n"
                             "not json\n"
                             "{\"title\":\"\",\"arrivals\":[" +
                             at +
                             "]}\n"
                             "{\"title\":\"b\",\"lastChange\":\"yesterday\"}\n"
                             "{\"title\":\"c\",\"arrivals\":[1.5,-3,\"x\",1e300," +
                             at +
                             "]}\r\n"
                             "\n"
                             "{\"title\":\"a\",\"finished\":true}";
    const LearntHabits read = ParseHabits(text, kNow);
    ASSERT_EQ(read.size(), 2u) << "no empty title, no unreadable time of change";
    EXPECT_TRUE(read.at("a").finished);
    EXPECT_TRUE(read.at("a").arrivals.empty()) << "the later line replaced the earlier";
    EXPECT_EQ(read.at("c").arrivals.size(), 1u) << "only whole seconds a wall time holds count";
}

// Write reads the file first and merges: books in the list passed in replace their old lines, and
// other books stay if they changed within 30 days. Here 20 days stays and 31 days goes, even
// though that book is marked finished.
TEST(HabitFile, AWriteKeepsAnotherListsRecentBooksAndReplacesItsOwn)
{
    FakeFileSystem files;
    const std::string path = "/data/habits";
    LearntHabits before;
    before["ours"] = Habits({DaysAgo(3)}, DaysAgo(3));
    before["theirs, recent"] = Habits({DaysAgo(20)}, DaysAgo(20));
    before["theirs, quiet for a month"] = Habits({}, DaysAgo(31), true);
    files.files[path] = HabitText(before, kNow);

    HabitStore store(path, files);
    LearntHabits ours;
    ours["ours"] = Habits({DaysAgo(3), DaysAgo(1)}, DaysAgo(1));
    // Older than the book dropped from the other list (45 days against 31), which shows that
    // membership in the list passed in decides before age does.
    ours["ours, dormant"] = Habits({}, DaysAgo(45));
    ASSERT_TRUE(store.Write(ours, kNow));
    const std::optional<LearntHabits> read = store.Read(kNow);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 3u);
    EXPECT_EQ(read->at("ours").arrivals.size(), 2u);
    EXPECT_TRUE(read->contains("theirs, recent"));
    EXPECT_TRUE(read->contains("ours, dormant")) << "a book of the list stays however quiet";
    EXPECT_FALSE(read->contains("theirs, quiet for a month"));

    // Writing without the old content would lose the other list's books, so a failed read must
    // make Write fail as well.
    files.failReads = true;
    EXPECT_FALSE(store.Write(ours, kNow)) << "a file that cannot be read is not replaced";
    EXPECT_FALSE(store.Read(kNow));
    files.failReads = false;
    files.failReplace = true;
    EXPECT_FALSE(store.Write(ours, kNow));
}

TEST(HabitFile, AWriteKeepsTheFilesMode)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillwatch-habit-mode";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "habits").string();
    // The temporary stream closes at the end of the statement, so an empty file exists before its
    // mode is set. An empty file counts as readable with no habits, which lets the write below
    // succeed.
    std::ofstream(path) << "";
    ::chmod(path.c_str(), 0600);
    LearntHabits ours;
    ours["a"] = Habits({DaysAgo(1)}, DaysAgo(1));
    ASSERT_TRUE(HabitStore(path, LocalFiles()).Write(ours, kNow));
    // The struct keyword is needed because a function of the same name hides the type.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(HabitStore(path, LocalFiles()).Read(kNow)->at("a").arrivals.size(), 1u);
    std::filesystem::remove_all(folder);
}

// JoinLearnt changes its first argument in place: arrivals are united in order without duplicates,
// and the last change is chosen by whether a chapter really arrived since.
TEST(HabitFile, WhatWasLearntJoinsWhatTheBookTaughtSince)
{
    struct Case
    {
        const char* name;
        BookHabits since;
        // Decides whose finished flag counts. When false, the earlier flag is taken over; when
        // true, the newer one stands, even if it turns true back into false.
        bool readSince;
        BookHabits before;
        BookHabits expected;
    };
    // In the first-sight row the newer side has a last change of now but no arrivals, so the older
    // time, 20 days ago, wins. In the last row there is no older time, and now stays.
    const Case cases[] = {
        {"nothing yet: all from before",
         {},
         false,
         Habits({DaysAgo(2)}, DaysAgo(2), true),
         Habits({DaysAgo(2)}, DaysAgo(2), true)},
        {"a first sight is no change", Habits({}, DaysAgo(0)), true, Habits({DaysAgo(20)}, DaysAgo(20)),
         Habits({DaysAgo(20)}, DaysAgo(20))},
        {"a chapter since is the last change", Habits({DaysAgo(0.1)}, DaysAgo(0.1)), true,
         Habits({DaysAgo(2)}, DaysAgo(2)), Habits({DaysAgo(2), DaysAgo(0.1)}, DaysAgo(0.1))},
        {"the same arrival once", Habits({DaysAgo(2)}, DaysAgo(2)), true, Habits({DaysAgo(2)}, DaysAgo(2)),
         Habits({DaysAgo(2)}, DaysAgo(2))},
        {"a read since says whether it is finished", Habits({}, DaysAgo(0)), true, Habits({}, DaysAgo(9), true),
         Habits({}, DaysAgo(9), false)},
        {"nothing known before", Habits({}, DaysAgo(0)), true, Habits({}, std::nullopt), Habits({}, DaysAgo(0))},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BookHabits habits = row.since;
        JoinLearnt(habits, row.before, row.readSince);
        EXPECT_EQ(habits.arrivals, row.expected.arrivals);
        EXPECT_EQ(habits.lastChange, row.expected.lastChange);
        EXPECT_EQ(habits.finished, row.expected.finished);
    }
}

TEST(HabitFile, AStartTakesTheHabitFileFirstAndTheHistoryForTheRest)
{
    FakeFileSystem files;
    LearntHabits kept;
    kept["in both"] = Habits({DaysAgo(5)}, DaysAgo(5));
    files.files["/data/habits"] = HabitText(kept, kNow);
    // The offset of eight hours changes how the time is written in the history, not the moment it
    // stands for, so the loaded times must still equal those from DaysAgo.
    const auto entry = [](const char* title, WallTime found) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(
            duration_cast<milliseconds>(found.time_since_epoch()).count(), Qt::OffsetFromUTC, 8 * 3600);
        return HistoryEntry{at, QString::fromUtf8(title), QStringLiteral("c"), {}, {}, {}};
    };
    // For "in both" the history's newer arrival is ignored, not merged. For "history only" the
    // entry 31 days old falls out and two remain.
    files.files["/data/history"] = HistoryText({entry("in both", DaysAgo(1)), entry("history only", DaysAgo(31)),
                                                entry("history only", DaysAgo(2)), entry("history only", DaysAgo(1))});
    const LearntHabits learnt = LoadLearntHabits(files, "/data/habits", "/data/history", kNow);
    ASSERT_EQ(learnt.size(), 2u);
    EXPECT_EQ(learnt.at("in both").arrivals, std::vector<WallTime>{DaysAgo(5)}) << "the habit file knows it better";
    EXPECT_EQ(learnt.at("history only").arrivals.size(), 2u) << "a month of the history";
    EXPECT_EQ(learnt.at("history only").lastChange, DaysAgo(1));
}

TEST(HabitFile, AHistoryPastSixteenMegabytesIsReadFromItsEnd)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillwatch-history-tail";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "history").string();
    const QDateTime found =
        QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(DaysAgo(1).time_since_epoch()).count(), Qt::UTC);
    {
        // Binary mode keeps each newline one byte, so the count below matches the file. The
        // enclosing block closes the stream before the size is checked.
        std::ofstream out(path, std::ios::binary);
        out << HistoryText({{found, QStringLiteral("head"), QStringLiteral("c"), {}, {}, {}}});
        const std::string note(1000, 'x');
        // Filler lines of 1001 bytes go on until they alone fill the tail: for 16 MiB that takes
        // 16,761 lines. This puts "head" wholly outside the part that is read.
        for (std::size_t written = 0; written < kHistoryTailBytes; written += note.size() + 1)
            out << note << '\n';
        out << HistoryText({{found, QStringLiteral("tail"), QStringLiteral("c"), {}, {}, {}}});
    }
    ASSERT_GT(std::filesystem::file_size(path), kHistoryTailBytes);
    // No file named "none" is created in the folder, so a missing habit file must leave the
    // history to supply the books.
    const LearntHabits learnt = LoadLearntHabits(LocalFiles(), (folder / "none").string(), path, kNow);
    EXPECT_TRUE(learnt.contains("tail"));
    EXPECT_FALSE(learnt.contains("head")) << "only the file's last 16 MiB are read";
    std::filesystem::remove_all(folder);
}

TEST(FileSystem, ATailBeginsWithAWholeLine)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::size_t maxBytes;
        std::string tail;
    };
    // Of the nine bytes "ab\ncd\nef\n", the last five are "d\nef\n", and the broken line is
    // dropped up to its newline. The last six start just after a newline, so "cd" must be kept;
    // telling the two apart depends on the byte before the cut. A cut with no newline after it
    // leaves nothing, still with status Ok.
    const Case cases[] = {
        {"shorter than the tail", "ab\ncd\n", 10, "ab\ncd\n"}, {"as long as the tail", "ab\ncd\n", 6, "ab\ncd\n"},
        {"cut within a line", "ab\ncd\nef\n", 5, "ef\n"},      {"cut at a line's start", "ab\ncd\nef\n", 6, "cd\nef\n"},
        {"cut within the last line", "abcdef", 3, ""},         {"nothing of it", "ab\n", 0, ""},
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillwatch-tail";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "file").string();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.bytes;
        FakeFileSystem fake;
        fake.files[path] = row.bytes;
        // The casts give both pointers one type, which the braced list needs. Running each row on
        // both holds the fake to the behaviour of the real file system that it replaces in other
        // tests.
        for (FileSystem* files : {static_cast<FileSystem*>(&LocalFiles()), static_cast<FileSystem*>(&fake)}) {
            const FileSystem::ReadResult read = files->ReadFileTail(path, row.maxBytes);
            EXPECT_EQ(read.status, FileSystem::ReadResult::Status::Ok);
            EXPECT_EQ(read.bytes, row.tail);
        }
    }
    EXPECT_EQ(LocalFiles().ReadFileTail((folder / "missing").string(), 4).status,
              FileSystem::ReadResult::Status::Missing);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace qw
