/*
 * Checks how the watch list file is read into table rows, created with sample books, and edited by
 * adding or removing one book. Tests put exact bytes in a file under a temporary home, call the
 * function, then compare both the result and the bytes left behind, since the file belongs to the
 * reader and may be GBK or UTF-8 with either line end. Rows and arguments are in GBK whatever the
 * file uses. The recurring rule is that a list that can't be read or understood is never
 * overwritten.
 */
#include "watch/WatchList.h"

#include "FakeFileSystem.h"
#include "GbkLiteral.h"
#include "MemoryBookTable.h"
#include "TempHome.h"
#include "storage/NativePath.h"

#include "FileBytes.h"
#include "ScopedEnvironment.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <utility>

namespace qw {
namespace {

using test::Gbk;

// One loaded row as the tests compare it: number and title come from the table, the address from
// what the check callback was given.
struct Book
{
    Text number;
    Text title;
    Text address;
    bool operator==(const Book&) const = default;
};

// gtest finds this by argument-dependent lookup when a comparison fails; PrintToString escapes
// bytes that would not print, such as GBK titles or a stray CR.
void PrintTo(const Book& book, std::ostream* out)
{
    *out << "{" << testing::PrintToString(book.number) << ", " << testing::PrintToString(book.title) << ", "
         << testing::PrintToString(book.address) << "}";
}

// The members are built before SetUp runs, so the temporary home and the site host are in place
// before the folder is created or a list loaded.
class WatchList : public testing::Test
{
protected:
    void SetUp() override { std::filesystem::create_directories(Folder()); }

    std::string Folder() const { return home.Path() + "/Documents/vorlix/soft/Quillmark"; }
    std::string File() const { return Folder() + "/小说配置.txt"; }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // next call sees the whole file. Binary mode keeps CR and LF as given.
    void SetFile(const std::string& bytes) const { std::ofstream(File(), std::ios::binary) << bytes; }
    std::string FileBytes() const { return test::ReadAll(File()); }

    // Loads into `table` and returns the rows with the address each check was given.
    std::vector<Book> Load(FileSystem& files = LocalFiles())
    {
        // The address is copied into a Text because a view need not outlive the callback.
        std::vector<std::pair<int, Text>> checks;
        LoadWatchList(
            table, [&](int row, TextView address) { checks.emplace_back(row, Text(address)); }, files);
        std::vector<Book> books;
        EXPECT_EQ(checks.size(), table.rows.size()) << "one check per row";
        // Bounded by both sizes: a wrong number of checks has only been reported above, not
        // stopped, and must not lead to reading past the end of either vector.
        for (std::size_t i = 0; i < table.rows.size() && i < checks.size(); ++i) {
            EXPECT_EQ(checks[i].first, static_cast<int>(i)) << "checks run in row order";
            books.push_back({table.rows[i][0], table.rows[i][1], checks[i].second});
        }
        return books;
    }

    test::TempHome home;
    // Fixes the host that appears in the default books, so their addresses can be compared as
    // whole strings.
    test::ScopedEnvironment site{"QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:8080"};
    test::MemoryBookTable table;
};

const std::vector<Book> kDefaultBooks = {
    {"1", Gbk("小阁老"), "https://127.0.0.1:8080/info/1016855477"},
    {"2", Gbk("官居一品"), "https://127.0.0.1:8080/info/1343635"},
};

TEST_F(WatchList, NoFileWritesTheExactDefault)
{
    EXPECT_EQ(Load(), kDefaultBooks);
    // The two lines are separated by CR LF, with none after the last.
    EXPECT_EQ(FileBytes(), Gbk("小阁老--https://127.0.0.1:8080/info/1016855477\r\n"
                               "官居一品--https://127.0.0.1:8080/info/1343635"));
    EXPECT_EQ(NativePath(WatchListFile()), File());
}

TEST_F(WatchList, EmptyFileIsReplacedByTheDefault)
{
    SetFile("");
    EXPECT_EQ(Load(), kDefaultBooks);
    EXPECT_EQ(FileBytes(), DefaultWatchList());
}

TEST_F(WatchList, LinesBecomeRows)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<Book> expected;
    };
    // The title runs up to the first marker and the address starts after the last, so "A--B--C"
    // loses its B. A line with text but no marker still takes a number and shows as a blank row,
    // while an empty line takes none. In "A--u\r\r\n\r\r\n" one CR goes with each LF: the first
    // address keeps a CR, and the second line is a lone CR, hence blank row 2. The zero-byte row
    // needs its length of 13, as a plain literal would stop at the zero; the text then ends at
    // "Y", which has no marker.
    const Case cases[] = {
        {"only CR LF pairs is not empty", "\r\n\r\n\r\n", {}},
        {"first and last marker", "A--B--C", {{"1", "A", "C"}}},
        {"line without the marker", "A - B", {{"1", "", ""}}},
        {"bare LF ends lines", "X--u1\nY--u2\n", {{"1", "X", "u1"}, {"2", "Y", "u2"}}},
        {"LF and CR LF mixed", "X--u1\r\nY--u2\n\nZ--u3", {{"1", "X", "u1"}, {"2", "Y", "u2"}, {"3", "Z", "u3"}}},
        {"a stray CR stays in its line", "A\rB--u\r\n", {{"1", "A\rB", "u"}}},
        {"only one CR belongs to the line end", "A--u\r\r\n\r\r\n", {{"1", "A", "u\r"}, {"2", "", ""}}},
        {"short GBK title that is also well-formed UTF-8", Gbk("小说--u"), {{"1", Gbk("小说"), "u"}}},
        {"empty lines get no number", "\r\nX--u1\r\n\r\nY--u2\r\n", {{"1", "X", "u1"}, {"2", "Y", "u2"}}},
        {"blanks are kept", " A -- B \r\n  ", {{"1", " A ", " B "}, {"2", "", ""}}},
        // EF BB and BF 58 pair up as two-byte characters, so the marker after them is found.
        {"byte-order mark stays in a GBK title",
         "\xEF\xBB\xBFX" + Gbk("书名--u"),
         {{"1", "\xEF\xBB\xBFX" + Gbk("书名"), "u"}}},
        {"zero byte ends the text", std::string("X--u1\r\nY\0--u2", 13), {{"1", "X", "u1"}, {"2", "", ""}}},
        {"utf-8 file from a desktop editor",
         "\xEF\xBB\xBF"
         "斗破苍穹--https://h/info/1\r\n凡人修仙传--u2",
         {{"1", Gbk("斗破苍穹"), "https://h/info/1"}, {"2", Gbk("凡人修仙传"), "u2"}}},
        {"utf-8 without byte-order mark", "第一--u", {{"1", Gbk("第一"), "u"}}},
        {"duplicates are allowed", "A--u\r\nA--u", {{"1", "A", "u"}, {"2", "A", "u"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetFile(row.content);
        // Load compares the number of checks with the number of rows, so leftovers among these
        // three blank rows would show up as a mismatch.
        table.rows.assign(3, {}); // rows of an earlier load go first
        EXPECT_EQ(Load(), row.expected);
        EXPECT_EQ(FileBytes(), row.content) << "a file with text is never rewritten";
    }
}

TEST_F(WatchList, FilesThatMayHoldBooksAreNotOverwritten)
{
    // The text ends at the zero byte, so nothing is left to list and the samples are shown. The
    // file still has 5 bytes, though, and unlike a file of length 0 it must survive.
    const std::string zeroFirst("\0A--u", 5);
    SetFile(zeroFirst);
    EXPECT_EQ(Load(), kDefaultBooks);
    EXPECT_EQ(FileBytes(), zeroFirst);

    test::FakeFileSystem files;
    files.failReads = true;
    EXPECT_EQ(Load(files), kDefaultBooks) << "an unreadable list shows the sample books";
    EXPECT_TRUE(files.files.empty()) << "and is not replaced";
}

TEST_F(WatchList, FailedDefaultWriteStillShowsTheRows)
{
    // SetUp made this folder; with it gone the default has nowhere to be written, and loading is
    // expected not to create it.
    std::filesystem::remove_all(Folder());
    EXPECT_EQ(Load(), kDefaultBooks);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(WatchList, HugeListsAndLines)
{
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content.append("B").append(std::to_string(i)).append("--u").append(std::to_string(i)).append("\r\n");
    // The last line has a title and an address of 1 MiB each and no line end. With the 100000
    // lines before it that makes 100001 rows.
    content += std::string(1 << 20, 'x') + "--" + std::string(1 << 20, 'y');
    SetFile(content);
    const std::vector<Book> books = Load();
    // An ASSERT, because the lines below index into the vector. Numbers start at 1 and the loop at
    // 0, so index 99999 holds number 100000 and title B99999.
    ASSERT_EQ(books.size(), 100001u);
    EXPECT_EQ(books[99999], (Book{"100000", "B99999", "u99999"}));
    EXPECT_EQ(books.back().title.size(), 1u << 20);
    EXPECT_EQ(books.back().address, std::string(1 << 20, 'y'));
}

TEST_F(WatchList, WorksWithoutACheck)
{
    // The check callback may be left out; there is no file yet, so the two default books fill the
    // table.
    LoadWatchList(table);
    EXPECT_EQ(table.RowCount(), 2);
}

TEST_F(WatchList, ABookIsAddedInTheFilesOwnEncodingAndLineEnds)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::string line = Gbk("新书--https://x.test/3");
    // The new line copies the habits of the file. Where the last line has no end, a CR LF is put
    // between the two and the new last line has none either. The UTF-8 row gets its title
    // converted, although the call passes GBK. An empty file takes GBK and CR LF, and the sample
    // books are not mixed in.
    const Case cases[] = {
        {"GBK with CR LF", Gbk("甲--https://x.test/1\r\n"), Gbk("甲--https://x.test/1\r\n") + line + "\r\n"},
        {"no line end after the last line", Gbk("甲--https://x.test/1"), Gbk("甲--https://x.test/1\r\n") + line},
        {"UTF-8 with bare LF", "甲--https://x.test/1\n", "甲--https://x.test/1\n新书--https://x.test/3\n"},
        {"an empty file", "", line + "\r\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetFile(row.before);
        EXPECT_EQ(AddToWatchList(Gbk("新书"), "https://x.test/3"), AddBookResult::Added);
        EXPECT_EQ(FileBytes(), row.after);
    }
    // Each call clashes in one part only: "BOOK" comes with a new address and is refused for the
    // name, ignoring case; "other" comes with the listed address and is refused for that.
    SetFile(Gbk("Book--https://x.test/1\r\n"));
    EXPECT_EQ(AddToWatchList("BOOK", "https://x.test/2"), AddBookResult::NameListed) << "as the store compares titles";
    EXPECT_EQ(AddToWatchList("other", "https://x.test/1"), AddBookResult::AddressListed);
    EXPECT_EQ(FileBytes(), Gbk("Book--https://x.test/1\r\n"));
}

TEST_F(WatchList, AListThatWouldNotReadBackAsWrittenIsLeftAlone)
{
    struct Case
    {
        const char* name;
        std::string list;
        Text title;
        Text address;
        AddBookResult result;
    };
    const std::string good = Gbk("甲--https://x.test/1\r\n");
    const Case cases[] = {
        {"a zero byte in the list", good + std::string("\0", 1) + Gbk("乙--https://x.test/2\r\n"), Gbk("新书"),
         "https://x.test/3", AddBookResult::ListNotText},
        {"bytes that are no GBK", good + "\xFF\xFF--https://x.test/2\r\n", Gbk("新书"), "https://x.test/3",
         AddBookResult::ListNotText},
        {"a name with -- in it", good, Gbk("旧书--外传"), "https://x.test/3", AddBookResult::NameUnfit},
        {"a name ending in -", good, Gbk("旧书-"), "https://x.test/3", AddBookResult::NameUnfit},
        {"a name with a line break", good, Gbk("旧书\n乙"), "https://x.test/3", AddBookResult::NameUnfit},
        {"an address with -- in it", good, Gbk("新书"), "https://x.test/a--b", AddBookResult::AddressUnfit},
        {"an address with a blank", good, Gbk("新书"), "https://x.test/a b", AddBookResult::AddressUnfit},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetFile(row.list);
        EXPECT_EQ(AddToWatchList(row.title, row.address), row.result);
        EXPECT_EQ(FileBytes(), row.list) << "nothing is written";
    }
    // What the dialog refuses would indeed have read back as another book.
    SetFile(good);
    // The first marker ends the title here, so "外传" would be lost.
    const auto read = ParseWatchList(good + Gbk("旧书--外传--https://x.test/3\r\n"));
    EXPECT_EQ(read.back().title, Gbk("旧书"));
}

TEST_F(WatchList, ABookIsRemovedWithItsLineEndAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string after; ///< "" with `result` other than Removed: the file as it was
        RemoveBookResult result;
    };
    // A line goes only if title and address both match, and it takes its own line end with it, not
    // its neighbour's: when the last line has no end, the CR LF before it stays. The mark at the
    // start of a file isn't part of the first line, so removing that line leaves it. With two
    // equal lines, one call removes one.
    const Case cases[] = {
        {"GBK with CR LF", Gbk("甲--https://x.test/1\r\n乙--https://x.test/2\r\n丙--https://x.test/3\r\n"),
         Gbk("甲--https://x.test/1\r\n丙--https://x.test/3\r\n"), RemoveBookResult::Removed},
        {"UTF-8 with bare LF", "甲--https://x.test/1\n乙--https://x.test/2\n丙--https://x.test/3\n",
         "甲--https://x.test/1\n丙--https://x.test/3\n", RemoveBookResult::Removed},
        {"the last line without a line end", Gbk("甲--https://x.test/1\r\n乙--https://x.test/2"),
         Gbk("甲--https://x.test/1\r\n"), RemoveBookResult::Removed},
        {"a byte order mark stays", "\xEF\xBB\xBF乙--https://x.test/2\n丙--https://x.test/3\n",
         "\xEF\xBB\xBF丙--https://x.test/3\n", RemoveBookResult::Removed},
        {"blank lines and others' bytes stay", Gbk("甲--https://x.test/1\r\n\r\n乙--https://x.test/2\n  \r\n"),
         Gbk("甲--https://x.test/1\r\n\r\n  \r\n"), RemoveBookResult::Removed},
        {"only the first of two such lines", Gbk("乙--https://x.test/2\r\n乙--https://x.test/2\r\n"),
         Gbk("乙--https://x.test/2\r\n"), RemoveBookResult::Removed},
        {"the title with another address is another book", Gbk("乙--https://x.test/9\r\n"), "",
         RemoveBookResult::NotListed},
        {"a list that is no text", Gbk("乙--https://x.test/2\r\n") + "\xFF\xFF\r\n", "", RemoveBookResult::ListNotText},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SetFile(row.before);
        // The title is passed in GBK for each row, so the UTF-8 rows also show that it is matched
        // by its text, not by its bytes.
        EXPECT_EQ(RemoveFromWatchList(Gbk("乙"), "https://x.test/2"), row.result);
        EXPECT_EQ(FileBytes(), row.result == RemoveBookResult::Removed ? row.after : row.before);
    }
}

TEST_F(WatchList, AddingGoesThroughALinkAndKeepsTheFilesMode)
{
    const std::string real = home.Path() + "/lists/mine.txt";
    std::filesystem::create_directories(home.Path() + "/lists");
    std::ofstream(real, std::ios::binary) << Gbk("甲--https://x.test/1\r\n");
    // Owner-only access, so that a file recreated with ordinary default permissions would be
    // noticed below.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(real, File());
    ASSERT_EQ(AddToWatchList(Gbk("新书"), "https://x.test/3"), AddBookResult::Added);
    // Writing a new file over the link's own path would turn the link into a plain file and leave
    // the real list without the new book.
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    EXPECT_EQ(test::ReadAll(real), Gbk("甲--https://x.test/1\r\n新书--https://x.test/3\r\n"));
    EXPECT_EQ(std::filesystem::status(real).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(WatchList, AddingWaitsForTheDataFoldersLock)
{
    SetFile(Gbk("甲--https://x.test/1\r\n"));
    auto lock = LocalFiles().LockFolder(Folder()); // another copy of the program at work
    ASSERT_TRUE(lock);
    // The async policy is needed: a deferred task would not start until get, and wait_for would
    // report deferred instead of timeout.
    auto adding = std::async(std::launch::async, [] { return AddToWatchList(Gbk("新书"), "https://x.test/3"); });
    // Up to the reset below these checks must stay EXPECTs. An early return would destroy the
    // future before the lock, and its destructor waits for a task that is itself waiting for the
    // lock.
    EXPECT_EQ(adding.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(FileBytes(), Gbk("甲--https://x.test/1\r\n")) << "nothing is written while another holds the lock";
    lock.reset();
    EXPECT_EQ(adding.get(), AddBookResult::Added);
    EXPECT_EQ(FileBytes(), Gbk("甲--https://x.test/1\r\n新书--https://x.test/3\r\n"));
}

} // namespace
} // namespace qw
