// The book sources as a reading layer: which pages they read, in which order beside the
// other layers, what they send, and how the engine follows the reader's sources file.
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "WaitUntil.h"
#include "read/BookSources.h"
#include "read/ChapterReader.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "watch/BookCheck.h"
#include "watch/FetchEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace qw {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

// A site without novel tags and without the built-in pattern's markup.
const std::string kBarePage = "<html><head><meta charset=\"utf-8\"><title>铁谷_小说</title></head><body>"
                              "<div id=\"info\"><h1>铁谷</h1><ul class=\"list\"><li><a href=\"/c/1\">第1章</a></li>"
                              "<li><a href=\"/c/2\">第2章 风暴&amp;雨</a></li></ul>"
                              "<p class=\"time\">更新：2026-12-17 08:00</p></div></body></html>";

std::string SourceJson(const std::string& url, const std::string& name, const std::string& lastChapter,
                       const std::string& extra = "")
{
    return "{\"bookSourceUrl\":\"" + url + "\",\"bookSourceName\":\"" + name + "\"" + extra +
           ",\"ruleBookInfo\":{\"lastChapter\":\"" + lastChapter + "\",\"updateTime\":\"class.time@text##更新：\"}}";
}

BookSources Sources(const std::string& json)
{
    std::string error;
    BookSources sources = BookSources::Parse(json, &error);
    EXPECT_EQ(error, "");
    return sources;
}

TEST(BookSourceLayer, TheLayersInOrder)
{
    const std::string tags = "<head><meta property=\"og:novel:latest_chapter_name\" content=\"第9章 标记\"></head>";
    const BookSources sources = Sources("[" + SourceJson("http://a.test", "甲站", "class.list@tag.a.-1@text") + "," +
                                        SourceJson("http://b.test", "乙站", "class.none@text") + "," +
                                        SourceJson("http://c.test", "丙站", "tag.a@text<js>result</js>") + "]");
    const SiteRules rules = SiteRules::Parse(Utf8ToAnsi("[a.test]\r\n章节规则=<h1>(.*?)</h1>\r\n"));
    struct Case
    {
        const char* name;
        std::string page; // UTF-8
        const char* address;
        bool withRule;
        std::string layer;
        const char* chapter;
        const char* time;
    };
    const Case cases[] = {
        {"the source reads a bare page", kBarePage, "http://a.test/book/1", false, "source: 甲站", "第2章 风暴&雨",
         "2026-12-17 08:00"},
        {"http and https alike, www. aside", kBarePage, "https://www.a.test/book/1", false, "source: 甲站",
         "第2章 风暴&雨", "2026-12-17 08:00"},
        {"the reader's rule comes first", kBarePage, "http://a.test/book/1", true, "a.test", "铁谷", ""},
        {"a source that finds nothing falls to the tags", tags + kBarePage, "http://b.test/1", false, kTagsLayer,
         "第9章 标记", ""},
        {"a source that needs a script is not run", tags + kBarePage, "http://c.test/1", false, kTagsLayer,
         "第9章 标记", ""},
        {"another site has no source", tags + kBarePage, "http://d.test/1", false, kTagsLayer, "第9章 标记", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ChapterReading result;
        const Text address = row.address;
        ReadChapter(QString::fromStdString(row.page).toStdU16String(),
                    row.withRule ? rules.ForAddress(address) : nullptr, result, nullptr, sources.ForAddress(address));
        ASSERT_TRUE(result.found) << result.reason;
        EXPECT_EQ(result.layer, row.layer);
        EXPECT_EQ(AnsiToUtf8(result.chapter), row.chapter);
        EXPECT_EQ(AnsiToUtf8(result.time), row.time);
    }
}

TEST(BookSourceLayer, WhenNothingReadsThePageTheSourceSaysWhy)
{
    const BookSources sources = Sources("[" + SourceJson("http://b.test", "乙站", "class.none@text") + "]");
    ChapterReading result;
    ReadChapter(QString::fromStdString(kBarePage).toStdU16String(), nullptr, result, nullptr,
                sources.ForAddress("http://b.test/1"));
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.reason, "书源 乙站: lastChapter found nothing");
    EXPECT_EQ(ReadingLayerName("source: 乙站"), "书源 乙站");
}

TEST(BookSourceLayer, WhatASourceGivesIsCappedAndCleanedAsAnyChapter)
{
    // The page is the site's: a chapter of control characters, markup and 500 characters.
    const std::string page = "<p class=\"last\">第3章&#7;\x1b[31m<b>红</b>" + std::string(500, 'x') + "</p>";
    const BookSources sources = Sources("[" + SourceJson("http://a.test", "甲站", "class.last@text") + "]");
    ChapterReading result;
    ReadChapter(QString::fromStdString(page).toStdU16String(), nullptr, result, nullptr,
                sources.ForAddress("http://a.test/1"));
    ASSERT_TRUE(result.found) << result.reason;
    const std::string chapter = AnsiToUtf8(result.chapter);
    EXPECT_EQ(chapter.rfind("第3章", 0), 0u) << chapter;
    EXPECT_EQ(chapter.find('\x1b'), std::string::npos);
    EXPECT_EQ(chapter.find('\x07'), std::string::npos);
    EXPECT_EQ(chapter.find('<'), std::string::npos);
    EXPECT_LE(QString::fromStdString(chapter).size(), static_cast<qsizetype>(kMaxShownChars));
}

TEST(BookSourceLayer, ATableOfContentsOnPagesOfItsOwnIsReadOverTheNetwork)
{
    // The book page names its table of contents; the table is GBK, on two pages.
    LoopbackHttpServer site([](const RecordedRequest& request) {
        const auto gbk = [](const std::string& body) {
            return Reply{
                LoopbackHttpServer::Response("200 OK", {"Content-Type: text/html; charset=gbk"}, Utf8ToAnsi(body))};
        };
        if (request.requestLine.starts_with("GET /book/1 ")) {
            Reply reply = gbk("<h1>铁谷</h1><a class=\"toc\" href=\"/toc/1\">目录</a>");
            reply.bytes.insert(reply.bytes.find("\r\n") + 2, "ETag: \"b1\"\r\n");
            return reply;
        }
        if (request.requestLine.starts_with("GET /toc/1 "))
            return gbk("<ul><li>第1章</li><li>第2章</li></ul><a class=\"next\" href=\"/toc/2\">下一页</a>");
        if (request.requestLine.starts_with("GET /toc/2 "))
            return gbk("<ul><li>第3章 风暴</li></ul>");
        return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "")};
    });
    const BookSources sources = Sources(
        "[{\"bookSourceUrl\":\"" + site.Base() +
        "\",\"bookSourceName\":\"目录站\",\"header\":{\"Referer\":\"https://read.example.org/\"},"
        "\"ruleBookInfo\":{\"tocUrl\":\"class.toc@href\"},"
        "\"ruleToc\":{\"chapterList\":\"tag.li\",\"chapterName\":\"text\",\"nextTocUrl\":\"class.next@href\"}}]");
    const Text address = site.Base() + "/book/1";
    const BookPageResult result = ReadBookPage(address, {.handleEvents = false, .source = sources.ForAddress(address)});
    ASSERT_TRUE(result.found) << result.reason;
    EXPECT_EQ(AnsiToUtf8(result.chapter), "第3章 风暴");
    EXPECT_EQ(ReadingLayerName(result.layer), "书源 目录站（目录）");
    EXPECT_EQ(result.tocAddress, site.Base() + "/toc/1");
    EXPECT_EQ(result.etag, "") << "the book page's validators say nothing of its table of contents";
    const std::vector<RecordedRequest> requests = site.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.Header("Referer"), "https://read.example.org/") << request.requestLine;
}

TEST(BookSourceLayer, TheSourcesHeaderLinesGoWithTheRequest)
{
    LoopbackHttpServer site(
        [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, kBarePage)}; });
    struct Case
    {
        const char* name;
        std::string header; // the source's header field, as JSON
        std::vector<std::pair<std::string, std::string>> sent;
    };
    const std::string ours = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/93.0.4557.4 Safari/537.36";
    const Case cases[] = {
        {"a referer beside our agent, no proxy line",
         R"({"Referer":"https://read.example.org/","proxy":"socks5://127.0.0.1:1080"})",
         {{"Referer", "https://read.example.org/"}, {"User-Agent", ours}, {"proxy", ""}}},
        {"the source's agent in place of ours", R"({"user-agent":"Reader/1.0"})", {{"User-Agent", "Reader/1.0"}}},
        {"a line break cannot add a line",
         R"({"X-A":"1\r\nX-Injected: 1","X-B":"2"})",
         {{"X-A", ""}, {"X-Injected", ""}, {"X-B", "2"}}},
        {"a name that is no token is not sent", R"({"X C":"1","X:D":"2"})", {{"X C", ""}, {"X", ""}}},
        {"lines the program writes stay its own",
         R"({"Accept-Encoding":"x-bogus","If-None-Match":"\"v\""})",
         {{"If-None-Match", ""}}},
        {"a header that does not parse sends nothing", R"("not json")", {{"User-Agent", ours}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const BookSources sources =
            Sources("[" + SourceJson(site.Base(), "站", "class.list@tag.a.-1@text", ",\"header\":" + row.header) + "]");
        const std::size_t before = site.Requests().size();
        const Text address = site.Base() + "/book/1";
        const BookPageResult result =
            ReadBookPage(address, {.handleEvents = false, .source = sources.ForAddress(address)});
        EXPECT_TRUE(result.found) << result.reason;
        ASSERT_EQ(site.Requests().size(), before + 1);
        const RecordedRequest request = site.Requests().back();
        for (const auto& [name, value] : row.sent)
            EXPECT_EQ(request.Header(name), value) << name;
        EXPECT_NE(request.Header("Accept-Encoding"), "x-bogus");
    }
}

class SourcesFile : public testing::Test
{
protected:
    SourcesFile()
        : site([this](const RecordedRequest&) {
              std::lock_guard lock(mutex);
              return Reply{LoopbackHttpServer::Response("200 OK", {}, page)};
          })
    {
        std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
        std::filesystem::remove(Path());
    }
    ~SourcesFile() override { std::filesystem::remove(Path()); }
    static std::string Path() { return NativePath(BookSourcesFile()); }
    static void Write(const std::string& utf8) { std::ofstream(Path(), std::ios::binary) << utf8; }

    std::mutex mutex;
    std::string page = kBarePage;
    LoopbackHttpServer site;
};

TEST_F(SourcesFile, TheEngineReadsABookThroughTheReadersSources)
{
    Write("[" + SourceJson(site.Base(), "铁谷站", "class.list@tag.a.-1@text") + "]");
    test::MemoryBookTable table;
    FetchEngine engine(table);
    engine.SetBooks({{"铁谷", site.Base() + "/book/1"}});
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)), "第2章 风暴&雨");
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::TimeColumn)), "2026-12-17 08:00");
    EXPECT_NE(AnsiToUtf8(table.tips[0]).find("\n读取：书源 铁谷站\n"), std::string::npos) << AnsiToUtf8(table.tips[0]);

    // An edit of the file counts from the next read: this source needs a script, so the page
    // goes to the next layers, which find nothing on it.
    Write("[" + SourceJson(site.Base(), "铁谷站", "@js:result") + "]");
    engine.CheckNow();
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 2; }));
    EXPECT_NE(AnsiToUtf8(table.notes[0]), "") << "the row says the read found nothing";
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)), "第2章 风暴&雨") << "the cells stay";
}

TEST_F(SourcesFile, AFileOverTheLimitIsNotRead)
{
    std::string big = "[" + SourceJson(site.Base(), "铁谷站", "class.list@tag.a.-1@text") + "]";
    big.resize(static_cast<std::size_t>(kMaxBookSourcesBytes) + 1, ' ');
    Write(big);
    LocalFileSystem files;
    EXPECT_TRUE(LoadBookSourcesFrom(files, Path()).Sources().empty());
    big.resize(static_cast<std::size_t>(kMaxBookSourcesBytes), ' ');
    Write(big);
    EXPECT_EQ(LoadBookSourcesFrom(files, Path()).Sources().size(), 1u);
}

TEST(MergeBookSources, AnImportReplacesBySourceAddressAndKeepsEveryField)
{
    const std::string existing = "[" +
                                 SourceJson("http://a.test", "甲", "tag.a@text", ",\"searchUrl\":\"/s?k={{key}}\"") +
                                 "," + SourceJson("http://b.test", "乙", "tag.b@text") + "]";
    const std::string imported = "[" + SourceJson("http://b.test", "乙二", "tag.i@text") + "," +
                                 SourceJson("http://c.test", "丙", "@js:1") + "," +
                                 SourceJson("http://d.test", "丁", "tag.d@text", ",\"enabled\":false") + "," +
                                 "{\"bookSourceName\":\"no address\"}]";
    const SourceImport result = MergeBookSources(existing, imported);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(result.runnable, 1);
    ASSERT_EQ(result.refused.size(), 2u);
    EXPECT_EQ(result.refused[0].first, "丙");
    EXPECT_EQ(result.refused[0].second, "lastChapter: needs a script");
    EXPECT_EQ(result.refused[1].second, "disabled");
    const BookSources merged = BookSources::Parse(result.merged);
    ASSERT_EQ(merged.Sources().size(), 4u);
    EXPECT_EQ(merged.Sources()[0].name, "甲");
    EXPECT_EQ(merged.Sources()[1].name, "乙二") << "replaced in its place";
    EXPECT_EQ(merged.Sources()[2].name, "丙");
    EXPECT_NE(result.merged.find("/s?k={{key}}"), std::string::npos) << "fields this program ignores are kept";

    const struct
    {
        const char* name;
        std::string existing;
        std::string imported;
    } refused[] = {
        {"not JSON", existing, "[{"},
        {"no source in it", existing, "[{\"bookSourceName\":\"x\"}]"},
        {"the sources file itself broken", "[{", imported},
        {"over the limit", existing, std::string(static_cast<std::size_t>(kMaxBookSourcesBytes) + 1, ' ')},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        const SourceImport none = MergeBookSources(row.existing, row.imported);
        EXPECT_NE(none.error, "");
        EXPECT_EQ(none.merged, "");
    }
    EXPECT_EQ(MergeBookSources("", imported).imported, 3) << "no sources file yet";
}

} // namespace
} // namespace qw
