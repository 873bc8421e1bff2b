/*
 * Runs whole shelf imports against files in a temporary home and reads back what they leave there:
 * the list, the settings of each book, the merged sources and the comparison store. Small builders
 * compose JSON text, Put or Zip writes it out, ImportShelf returns counts, skip reasons and an
 * error, and ShelfImportSummary words that result. Files stay between imports in one home, so the
 * loops reset those they depend on, while the repeated import relies on them staying.
 */
#include "shelf/ShelfImport.h"

#include "FileBytes.h"
#include "TempHome.h"
#include "TestZip.h"
#include "read/BookSourceFile.h"
#include "shelf/ShelfFile.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "text/CodePage.h"
#include "watch/BookSettings.h"
#include "watch/ChangeWatch.h"
#include "watch/WatchList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

// A backup's shelf entry, as the Android reader writes one.
std::string Book(const std::string& name, const std::string& bookUrl, const std::string& more = "")
{
    // `more` goes in last, so it may repeat a member written before it: "type":8 followed by
    // "type":24 counts as 24. The rows rely on the later member winning.
    return "{\"name\":\"" + name + "\",\"author\":\"Lan\",\"bookUrl\":\"" + bookUrl +
           "\",\"origin\":\"https://s.example\",\"type\":8" + (more.empty() ? "" : "," + more) + "}";
}

std::string Array(const std::vector<std::string>& items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? ",\n" : "\n") + items[i];
    return text + "\n]";
}

// Its address equals the origin that Book writes by default, so a book built without an origin of
// its own belongs to this source.
const std::string kSource =
    R"([{"bookSourceUrl":"https://s.example","bookSourceName":"S","ruleBookInfo":{"lastChapter":"class.last@text"}}])";

class ShelfImportTest : public testing::Test
{
protected:
    // The import is given a home in which the program's folder already exists; the list and
    // settings files are absent until a test or an import writes them.
    void SetUp() override { std::filesystem::create_directories(Folder()); }

    std::string Folder() const { return home.Path() + "/Documents/vorlix/soft/Quillmark"; }
    std::string Put(const std::string& name, const std::string& bytes) const
    {
        const std::string path = home.Path() + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Zip(const std::vector<test::ZipItem>& items) const
    {
        // The name is fixed, and WriteZip truncates, so a second call in one test replaces the
        // first archive.
        const std::string path = home.Path() + "/backup.zip";
        test::WriteZip(path, items);
        return path;
    }
    // The list's lines as UTF-8 "title--address".
    std::vector<std::string> ListLines() const
    {
        std::vector<std::string> lines;
        // Reads the bytes through the program's own list parser, then turns its ANSI titles and
        // addresses into UTF-8 so that expectations can be plain literals.
        for (const WatchedBook& book : ParseWatchList(test::ReadAll(NativePath(WatchListFile()))))
            lines.push_back(AnsiToUtf8(book.title) + "--" + AnsiToUtf8(book.address));
        return lines;
    }
    BookSettings Settings() const { return LoadBookSettingsFrom(LocalFiles(), NativePath(BookSettingsFile())); }
    std::optional<Text> Confirmed(const std::string& title) const
    {
        // Section and key are converted to the ANSI code page for the lookup, and the value comes
        // back in that code page too, so callers compare it with Utf8ToAnsi text.
        return ProfileFile(NativePath(ChangeWatch::ComparisonStorePath()))
            .Read(Utf8ToAnsi("对比更新"), Utf8ToAnsi(title));
    }

    test::TempHome home;
};

// A table of shelves as readers have them: what each file adds, what it says is there, and
// what it skips and why.
TEST_F(ShelfImportTest, EachShelfAddsItsWebBooksAndSaysWhatItSkips)
{
    // A row is one import into an empty folder. An empty `zip` selects `json` as the input, and
    // the counts left at 0 are still checked.
    struct Row
    {
        const char* name;
        std::vector<test::ZipItem> zip; ///< a backup zip when not empty
        std::string json;               ///< else a JSON file
        std::string listBefore;         ///< UTF-8, "" for no list
        std::string error;              ///< the start of the reason nothing was read
        int added = 0;
        int already = 0;
        std::map<std::string, int> skipped;
        std::vector<std::string> listAfter;
    };
    // 20 MiB of zeros. Deflate shrinks such a run by about a thousand to one, far beyond the 100
    // times at which the import refuses an entry.
    const std::string bomb(20 << 20, '\0');
    std::vector<test::ZipItem> crowd = {{"bookshelf.json", Array({Book("C", "https://n.example/c")})}};
    // With bookshelf.json this makes 10001 entries, one over the limit. The shelf itself is valid
    // and comes first, so only the count can be the reason for refusing.
    for (int i = 0; i < 10000; ++i)
        crowd.push_back({"x" + std::to_string(i), ""});
    // In the row of duplicates five entries give 2 added and 2 already there: "Twice" and "New"
    // are added, one book is known by its address and "Old" by its title. The second "Twice" is in
    // neither count. The rows with bombs differ in where the bomb sits: in bookshelf.json it ends
    // the import, in any other entry the books still come in.
    const std::vector<Row> rows = {
        {"a backup of modern and old type values",
         {{"bookshelf.json",
           Array({Book("A", "https://n.example/a"), Book("B", "https://n.example/b", "\"type\":24"),
                  Book("C", "https://n.example/c", "\"type\":0"), Book("D", "https://n.example/d", "\"type\":1"),
                  Book("E", "https://n.example/e", "\"type\":2")})},
          {"bookSource.json", kSource}},
         "",
         "",
         "",
         3,
         0,
         {{"有声书", 1}, {"漫画", 1}},
         {"A--https://n.example/a", "B--https://n.example/b", "C--https://n.example/c"}},
        {"local and remote books",
         {{"bookshelf.json",
           Array({Book("L", "/storage/emulated/0/L.txt", "\"type\":264,\"origin\":\"loc_book\""),
                  Book("R", "webDav::https://dav.example/R.epub", "\"origin\":\"webDav::https://dav.example/R.epub\""),
                  Book("W", "https://n.example/w")})}},
         "",
         "",
         "",
         1,
         0,
         {{"本地书籍", 1}, {"远程书籍（WebDAV 上的文件）", 1}},
         {"W--https://n.example/w"}},
        {"an options suffix stays out of the list",
         {{"bookshelf.json", Array({Book("O", "https://n.example/o?id=7,{\\\"charset\\\":\\\"gbk\\\"}")})}},
         "",
         "",
         "",
         1,
         0,
         {},
         {"O--https://n.example/o?id=7"}},
        {"duplicates in the file and on the list",
         {{"bookshelf.json", Array({Book("Twice", "https://n.example/t"), Book("Twice", "https://n.example/t"),
                                    Book("Listed by address", "https://n.example/old"),
                                    Book("Old", "https://n.example/other"), Book("New", "https://n.example/new")})}},
         "",
         "Old--https://n.example/old\r\n",
         "",
         2,
         2,
         {},
         {"Old--https://n.example/old", "Twice--https://n.example/t", "New--https://n.example/new"}},
        {"a book whose source is missing is still added",
         {{"bookshelf.json", Array({Book("M", "https://n.example/m", "\"origin\":\"https://gone.example\"")})},
          {"bookSource.json", kSource}},
         "",
         "",
         "",
         1,
         0,
         {},
         {"M--https://n.example/m"}},
        {"a shelf export of titles",
         {},
         R"([{"name":"Nine Gates","author":"Lan","intro":"…"}])",
         "",
         "",
         0,
         0,
         {{"书架导出的书单，没有网址", 1}},
         {}},
        {"the web service's shelf",
         {},
         "{\"isSuccess\":true,\"errorMsg\":\"\",\"data\":" + Array({Book("Web", "https://n.example/web")}) + "}",
         "",
         "",
         1,
         0,
         {},
         {"Web--https://n.example/web"}},
        {"the web service's empty shelf",
         {},
         R"({"isSuccess":false,"errorMsg":"还没有书","data":null})",
         "",
         "书架服务没有给出书：还没有书",
         0,
         0,
         {},
         {}},
        {"an unpacked 2.x backup",
         {},
         R"([{"noteUrl":"https://n.example/a","tag":"https://s.example"}])",
         "",
         std::string(kOldBackupMessage),
         0,
         0,
         {},
         {}},
        {"a zipped 2.x backup",
         {{"myBookShelf.json", "[]"}, {"config.xml", "<map/>"}},
         "",
         "",
         std::string(kOldBackupMessage),
         0,
         0,
         {},
         {}},
        {"a source file is no shelf", {}, kSource, "", "这是书源文件", 0, 0, {}, {}},
        {"a zip with a path in an entry name",
         {{"../bookshelf.json", Array({Book("P", "https://n.example/p")})},
          {"backup/bookshelf.json", Array({Book("Q", "https://n.example/q")})}},
         "",
         "",
         "不是书架备份",
         0,
         0,
         {},
         {}},
        {"a zip bomb", {{"bookshelf.json", bomb}}, "", "", "备份里的 bookshelf.json 压缩比超过 100 倍", 0, 0, {}, {}},
        {"a bomb where the login is kept is never opened",
         {{"bookshelf.json", Array({Book("K", "https://n.example/k")})}, {"config.xml", bomb}, {"servers.json", bomb}},
         "",
         "",
         "",
         1,
         0,
         {},
         {"K--https://n.example/k"}},
        {"a sources bomb leaves the books",
         {{"bookshelf.json", Array({Book("S", "https://n.example/s")})}, {"bookSource.json", bomb}},
         "",
         "",
         "",
         1,
         0,
         {},
         {"S--https://n.example/s"}},
        {"a zip of too many entries", crowd, "", "", "zip 里的文件超过 10000 个", 0, 0, {}, {}},
        {"no zip at all", {}, "PK\x03\x04 but nothing after", "", "不是可读的 zip 文件", 0, 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The list, settings and sources of the row before would otherwise turn new books into
        // known ones, so each row starts from an empty folder.
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder());
        if (!row.listBefore.empty())
            std::ofstream(NativePath(WatchListFile()), std::ios::binary) << row.listBefore;
        const std::string file = row.zip.empty() ? Put("bookshelf.json", row.json) : Zip(row.zip);
        const ShelfImport result = ImportShelf(LocalFiles(), file);
        // Every text starts with "", so the prefix test alone would let an unexpected error pass
        // in a row that expects none. The second half demands that both are empty or neither is.
        EXPECT_TRUE(result.error.starts_with(row.error) && (row.error.empty() == result.error.empty())) << result.error;
        EXPECT_EQ(result.added, row.added);
        EXPECT_EQ(result.already, row.already);
        EXPECT_EQ(result.skipped, row.skipped);
        // Books that were already listed count as a result too, so 0 added and 3 already there is
        // not "nothing imported".
        EXPECT_EQ(result.NothingImported(), row.added + row.already == 0);
        // An empty listAfter is compared only when the row began without a list, where it means
        // that no line may have been written.
        if (!row.listAfter.empty() || row.listBefore.empty()) {
            EXPECT_EQ(ListLines(), row.listAfter);
        }
        // Finding "" succeeds in any text, so this only bears on rows with an error, whose reason
        // has to reach the summary.
        EXPECT_TRUE(ShelfImportSummary(result).find(row.error) != std::string::npos);
    }
}

TEST_F(ShelfImportTest, TheReadersChapterSourceShelvesAndPauseComeAlong)
{
    // Group ids are bits of a mask. The first book's group, -9223372036854775806, is the sign bit
    // plus 2, so it is on the shelves with ids 2 and -9223372036854775808 but not on 4. The entry
    // with id -1 has every bit set and must not show up as a shelf of the book.
    const std::string groups =
        R"([{"groupId":-1,"groupName":"全部"},{"groupId":2,"groupName":"追更"},{"groupId":4,"groupName":"玄幻"},)"
        R"({"groupId":-9223372036854775808,"groupName":"最后"}])";
    const std::string shelf = Array({
        Book("Nine Gates",
             "https://n.example/b/42/,{\\\"charset\\\":\\\"gbk\\\",\\\"headers\\\":{\\\"Referer\\\":\\\"https://"
             "n.example/\\\"}}",
             "\"group\":-9223372036854775806,\"latestChapterTitle\":\"第310章 "
             "归来\",\"origin\":\"https://s.example##vip\""),
        Book("Resting", "https://n.example/b/43/", "\"canUpdate\":false,\"latestChapterTitle\":\"终章\""),
        Book("犯人は・・・・・・。", "https://n.example/b/44/", "\"latestChapterTitle\":\"第1話\""),
    });
    // The source is disabled and its pattern fits none of the books, so only the origin that "Nine
    // Gates" names can tie a book to it. The other two keep the default origin, which lacks
    // "##vip" and is therefore a different address; hence 1 book with a source.
    const std::string sources =
        R"([{"bookSourceUrl":"https://s.example##vip","bookSourceName":"VIP","enabled":false,)"
        R"("bookUrlPattern":"https://nowhere\\.example/.*","ruleBookInfo":{"lastChapter":"class.last@text"}}])";
    const ShelfImport result = ImportShelf(
        LocalFiles(), Zip({{"bookshelf.json", shelf}, {"bookSource.json", sources}, {"bookGroup.json", groups}}));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.added, 3);
    EXPECT_EQ(result.paused, 1);
    EXPECT_EQ(result.sourcesMerged, 1);
    EXPECT_EQ(result.booksWithSource, 1) << "a disabled source named by a book still reads it";

    // Held in a named local because `nine` refers into it. The keys are the listed addresses,
    // without the options suffix that followed the comma in the backup.
    const BookSettings settings = Settings();
    const BookSetting& nine = settings.at("https://n.example/b/42/");
    EXPECT_EQ(nine.origin, "https://s.example##vip");
    EXPECT_EQ(nine.groups, (std::vector<std::string>{"追更", "最后"})) << "the sign bit is a shelf too";
    EXPECT_EQ(nine.charset, "gbk");
    EXPECT_EQ(nine.headers, (std::vector<std::pair<std::string, std::string>>{{"Referer", "https://n.example/"}}));
    EXPECT_FALSE(nine.paused);
    EXPECT_TRUE(settings.at("https://n.example/b/43/").paused);

    // The backup's latest chapter is stored under the title as the last chapter known, also for a
    // paused book.
    EXPECT_EQ(Confirmed("Nine Gates"), Utf8ToAnsi("第310章 归来"));
    EXPECT_EQ(Confirmed("Resting"), Utf8ToAnsi("终章"));
    // A title GBK cannot hold is written as GB18030 holds it, and reads back whole.
    EXPECT_EQ(ListLines()[2], "犯人は・・・・・・。--https://n.example/b/44/");
    EXPECT_EQ(Confirmed("犯人は・・・・・・。"), Utf8ToAnsi("第1話"));
    const BookSources merged = LoadBookSourcesFrom(LocalFiles(), NativePath(BookSourcesFile()));
    // The merge keeps a disabled source, address with "##vip" included.
    ASSERT_NE(merged.ByUrl("https://s.example##vip"), nullptr);

    // The same backup again adds nothing and changes nothing.
    const std::string listBefore = test::ReadAll(NativePath(WatchListFile()));
    // The archive is rebuilt with the same content, but now the list, settings and sources of the
    // first import are there. All 3 books are found on the list, and its bytes must not change at
    // all.
    const ShelfImport again = ImportShelf(
        LocalFiles(), Zip({{"bookshelf.json", shelf}, {"bookSource.json", sources}, {"bookGroup.json", groups}}));
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.already, 3);
    EXPECT_FALSE(again.NothingImported());
    EXPECT_EQ(test::ReadAll(NativePath(WatchListFile())), listBefore);
}

TEST_F(ShelfImportTest, TheListKeepsItsEncodingAndLineEndsAndNamesTheRenamedBooks)
{
    struct Row
    {
        const char* name;
        std::string before;
        std::string after;
    };
    const std::string shelf = Array({Book("A--B", "https://n.example/1"), Book("End-", "https://n.example/2")});
    // The new lines follow the file they join. The first list has bare line feeds and ends with
    // one, so the result does too. The second has no line end at all, so a CRLF goes in before
    // each new line and none after the last, and the new titles are written in GBK.
    const Row rows[] = {
        {"a UTF-8 list with bare line ends", "甲--https://n.example/0\n",
         "甲--https://n.example/0\nA－－B--https://n.example/1\nEnd－--https://n.example/2\n"},
        {"a GBK list without a last line end", Utf8ToAnsi("甲--https://n.example/0"),
         Utf8ToAnsi("甲--https://n.example/0\r\nA－－B--https://n.example/1\r\nEnd－--https://n.example/2")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(NativePath(WatchListFile()), std::ios::binary | std::ios::trunc) << row.before;
        // Settings left by the first row would describe the same two addresses. In the first row
        // there is nothing to remove, which is no error for this call.
        std::filesystem::remove(NativePath(BookSettingsFile()));
        const ShelfImport result = ImportShelf(LocalFiles(), Put("bookshelf.json", shelf));
        EXPECT_EQ(test::ReadAll(NativePath(WatchListFile())), row.after);
        const std::string summary = ShelfImportSummary(result);
        EXPECT_NE(summary.find("“A--B”改为“A－－B”"), std::string::npos) << summary;
        EXPECT_NE(summary.find("“End-”改为“End－”"), std::string::npos) << summary;
    }
    // A list that is not text is left alone, and the summary says so.
    const std::string binary("\0\x01\x02--x", 6);
    // The content starts with a NUL byte, so the string was built with its length of 6; taken as a
    // C string it would be empty and count as a list without lines.
    std::ofstream(NativePath(WatchListFile()), std::ios::binary | std::ios::trunc) << binary;
    const ShelfImport refused =
        ImportShelf(LocalFiles(), Put("bookshelf.json", Array({Book("N", "https://n.example/n")})));
    // Refusing means that neither the old bytes change nor a book is counted as added.
    EXPECT_EQ(test::ReadAll(NativePath(WatchListFile())), binary);
    EXPECT_EQ(refused.added, 0);
    EXPECT_NE(ShelfImportSummary(refused).find("小说配置不是可读的文本"), std::string::npos);
}

TEST_F(ShelfImportTest, ADroppedFileIsToldAShelfOrASourceFileByWhatItHolds)
{
    // The four signature bytes are enough: a zip is taken for a shelf before any entry is looked
    // at. The length is given so that exactly these bytes are passed.
    EXPECT_TRUE(LooksLikeShelf(std::string("PK\x03\x04", 4)));
    EXPECT_TRUE(LooksLikeShelf(Array({Book("A", "https://n.example/a")})));
    // An empty shelf from the web service is still a shelf, so the decision cannot rest on finding
    // a book in it.
    EXPECT_TRUE(LooksLikeShelf(R"({"isSuccess":true,"data":[]})"));
    EXPECT_TRUE(LooksLikeShelf(R"([{"noteUrl":"x"}])"));
    EXPECT_FALSE(LooksLikeShelf(kSource));
    // A source whose rules mention a book's address is still a source.
    EXPECT_FALSE(LooksLikeShelf(R"([{"bookSourceUrl":"x","ruleSearch":{"bookUrl":"a@href"}}])"));
}

} // namespace
} // namespace qw
