// The book sources as a reading layer: which pages they read, in which order beside the
// other layers, what they send, and how the engine follows the reader's sources file.
#include "BookSourceJson.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "WaitUntil.h"
#include "read/BookSourceFile.h"
#include "read/ChapterReader.h"
#include "storage/NativePath.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "watch/BookCheck.h"
#include "watch/BookSettings.h"
#include "watch/FetchEngine.h"
#include "watch/TocRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <tuple>

namespace qw {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

using test::kBarePage;
using test::SourceJson;
using test::Sources;

// One ReadBookPage call walks three pages: tocUrl picks the link out of /book/1, /toc/1 holds two
// chapters and a next link, and /toc/2 holds the third. The newest chapter is the last entry over
// all pages, so 第3章 风暴 can come only from having followed the next link.
TEST(BookSourceLayer, ATableOfContentsOnPagesOfItsOwnIsReadOverTheNetwork)
{
    // The book page names its table of contents; the table is GBK, on two pages.
    LoopbackHttpServer site([](const RecordedRequest& request) {
        // The literals here are UTF-8, so the body is converted to the GBK bytes that the charset
        // line declares; sent as they stand, they would be decoded as the wrong characters.
        const auto gbk = [](const std::string& body) {
            return Reply{
                LoopbackHttpServer::Response("200 OK", {"Content-Type: text/html; charset=gbk"}, Utf8ToAnsi(body))};
        };
        // The blank after the path ends it in the request line, so /book/1 does not also match
        // /book/10.
        if (request.requestLine.starts_with("GET /book/1 ")) {
            Reply reply = gbk("<h1>铁谷</h1><a class=\"toc\" href=\"/toc/1\">目录</a>");
            // The first CRLF ends the status line. Two bytes further the header lines begin, so
            // the ETag goes in as the first of them.
            reply.bytes.insert(reply.bytes.find("\r\n") + 2, "ETag: \"b1\"\r\n");
            return reply;
        }
        if (request.requestLine.starts_with("GET /toc/1 "))
            return gbk("<ul><li>第1章</li><li>第2章</li></ul><a class=\"next\" href=\"/toc/2\">下一页</a>");
        if (request.requestLine.starts_with("GET /toc/2 "))
            return gbk("<ul><li>第3章 风暴</li></ul>");
        return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "")};
    });
    // The source is tied to the test server by its bookSourceUrl. Each li of the table is one
    // chapter and its text is the chapter's name.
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
    // The address kept is that of the table's first page, not of /toc/2 where the newest chapter
    // stood, so a later direct read can start at the beginning of the table.
    EXPECT_EQ(result.tocAddress, site.Base() + "/toc/1");
    EXPECT_EQ(result.etag, "") << "the book page's validators say nothing of its table of contents";
    const std::vector<RecordedRequest> requests = site.Requests();
    // One request for the book page and one for each page of the table. ASSERT stops the test
    // here, so the loop below never passes on an empty list.
    ASSERT_EQ(requests.size(), 3u);
    // The source's header lines must go with the pages reached by following links too, not just
    // with the address that was asked for.
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.Header("Referer"), "https://read.example.org/") << request.requestLine;
}

// Each row gives the source another header field, reads the page once and compares the request the
// server recorded. The read itself has to succeed in each row: a header that cannot be used costs
// its lines, not the page.
TEST(BookSourceLayer, TheSourcesHeaderLinesGoWithTheRequest)
{
    LoopbackHttpServer site(
        [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, kBarePage)}; });
    struct Case
    {
        const char* name;
        std::string header; // the source's header field, as JSON
        // An empty value stands for a line that must not be in the request at all.
        std::vector<std::pair<std::string, std::string>> sent;
    };
    // This has to equal the program's own agent byte for byte, so a change of that agent must be
    // made here as well. It is expected where the source names no agent and where its header
    // cannot be parsed.
    const std::string ours = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/93.0.4557.4 Safari/537.36";
    // Lines are judged one by one: X-A with its line break is dropped whole, while X-B from the
    // same header is still sent. For the name X:D the check looks for X, since that is the name a
    // server would read if the line went out as it stands.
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
        // The header field is added to the source's JSON as raw text, so it begins with a comma
        // and each row's header must itself be valid JSON, be it an object or a string.
        const BookSources sources =
            Sources("[" + SourceJson(site.Base(), "站", "class.list@tag.a.-1@text", ",\"header\":" + row.header) + "]");
        // The server and its list of requests are shared by all rows, so a row counts from what
        // was there before it. Exactly one more request also shows that nothing was fetched twice.
        const std::size_t before = site.Requests().size();
        const Text address = site.Base() + "/book/1";
        const BookPageResult result =
            ReadBookPage(address, {.handleEvents = false, .source = sources.ForAddress(address)});
        EXPECT_TRUE(result.found) << result.reason;
        ASSERT_EQ(site.Requests().size(), before + 1);
        const RecordedRequest request = site.Requests().back();
        for (const auto& [name, value] : row.sent)
            EXPECT_EQ(request.Header(name), value) << name;
        // The program may send an Accept-Encoding of its own, so the line is not expected to be
        // empty; it just must not carry the source's value.
        EXPECT_NE(request.Header("Accept-Encoding"), "x-bogus");
    }
}

// Puts a sources file where the engine looks for it and serves the same page for every address.
// The file is removed before and after each test, because a leftover one would lend its sources to
// the next.
class SourcesFile : public testing::Test
{
protected:
    SourcesFile()
        : site([this](const RecordedRequest&) {
              std::lock_guard lock(mutex);
              return Reply{LoopbackHttpServer::Response("200 OK", {}, page)};
          })
    {
        // An ofstream does not create folders, so without this Write would fail silently and the
        // engine would find no sources.
        std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
        std::filesystem::remove(Path());
    }
    ~SourcesFile() override { std::filesystem::remove(Path()); }
    static std::string Path() { return NativePath(BookSourcesFile()); }
    // The temporary stream is closed at the end of the statement, so the whole text is in the file
    // when Write returns. Opening it truncates, so a second Write replaces the first.
    static void Write(const std::string& utf8) { std::ofstream(Path(), std::ios::binary) << utf8; }

    // The mutex and the page stand before the server because its handler uses both: members are
    // constructed in this order and destroyed in reverse, so they exist for as long as a request
    // can come in.
    std::mutex mutex;
    std::string page = kBarePage;
    LoopbackHttpServer site;
};

TEST_F(SourcesFile, TheEngineReadsABookThroughTheReadersSources)
{
    // The index -1 takes the last link of the list, hence the second chapter is expected below.
    // The engine is never handed the sources; it has to find them through the file.
    Write("[" + SourceJson(site.Base(), "铁谷站", "class.list@tag.a.-1@text") + "]");
    test::MemoryBookTable table;
    FetchEngine engine(table);
    engine.SetBooks({{"铁谷", site.Base() + "/book/1"}});
    // SetBooks starts the first round by itself. TimesIdle is compared with the number of rounds
    // asked for so far, 1 here and 2 after CheckNow, so each wait ends with its own round.
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)), "第2章 风暴&雨");
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::TimeColumn)), "2026-12-17 08:00");
    // The line breaks on both sides pin the whole line of the tip, so text added before or after
    // the source's name would fail here.
    EXPECT_NE(AnsiToUtf8(table.tips[0]).find("\n读取：书源 铁谷站\n"), std::string::npos) << AnsiToUtf8(table.tips[0]);

    // An edit of the file counts from the next read: this source needs a script, so the page
    // goes to the next layers, which find nothing on it.
    Write("[" + SourceJson(site.Base(), "铁谷站", "@js:result") + "]");
    engine.CheckNow();
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 2; }));
    EXPECT_NE(AnsiToUtf8(table.notes[0]), "") << "the row says the read found nothing";
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)), "第2章 风暴&雨") << "the cells stay";
}

// Books moved over from the Android reader name their source and may carry request options
// and a pause; the engine honours each, book by book.
TEST_F(SourcesFile, ABookIsReadByTheSourceItNamesWithItsOwnOptionsAndAPausedOneOnlyWhenAsked)
{
    // The page is GBK while its header says UTF-8: only the book's own charset reads it right.
    page = Utf8ToAnsi(kBarePage);
    // The named source is disabled and its pattern would never match; the site's own source
    // (found by the address) reads the first chapter, the named one the last.
    const std::string named = "https://elsewhere.example##vip";
    // The pattern is escaped twice: four backslashes in the C++ literal are two in the JSON and
    // one in the pattern, where it makes the dot a plain dot.
    Write("[" +
          SourceJson(named, "远方", "class.list@tag.a.-1@text",
                     ",\"enabled\":false,\"bookUrlPattern\":\"https://nowhere\\\\.example/.*\"") +
          "," + SourceJson(site.Base(), "本站", "class.list@tag.a.0@text") + "]");
    const Text base = site.Base();
    ASSERT_TRUE(ChangeBookSettings([&](BookSettings& settings) {
        settings[base + "/named"] = {.origin = named,
                                     .paused = false,
                                     .groups = {"追更"},
                                     .charset = "gbk",
                                     .headers = {{"Referer", "https://n.example/"}, {"User-Agent", "Phone/1"}}};
        settings[base + "/missing"].origin = "https://gone.example";
        // The charset is set for this book too, so an empty row can be put down to the source it
        // names and not to a page decoded wrongly.
        settings[base + "/missing"].charset = "gbk";
        settings[base + "/paused"].paused = true;
        settings[base + "/paused"].charset = "gbk";
    }));
    test::MemoryBookTable table;
    FetchEngine engine(table);
    engine.SetBooks({{"named", base + "/named"},
                     {"found", base + "/found"},
                     {"missing", base + "/missing"},
                     {"paused", base + "/paused"}});
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    // Counts all requests for a path since the test began. The numbers below therefore add up for
    // /paused: 0 after the round, 1 after CheckNow, 2 after the pause is lifted.
    const auto asked = [&](const std::string& path) {
        const std::vector<RecordedRequest> requests = site.Requests();
        return std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& request) {
            return request.requestLine.starts_with("GET " + path + " ");
        });
    };
    EXPECT_EQ(AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)), "第2章 风暴&雨");
    EXPECT_NE(AnsiToUtf8(table.tips[0]).find("读取：书源 远方"), std::string::npos) << AnsiToUtf8(table.tips[0]);
    EXPECT_NE(AnsiToUtf8(table.tips[0]).find("分组：追更"), std::string::npos);
    EXPECT_EQ(AnsiToUtf8(table.CellText(1, BookTable::ChapterColumn)), "第1章")
        << "read by the source its address finds";
    for (const RecordedRequest& request : site.Requests()) {
        if (request.requestLine.starts_with("GET /named ")) {
            EXPECT_EQ(request.Header("Referer"), "https://n.example/");
            EXPECT_EQ(request.Header("User-Agent"), "Phone/1") << "the book's line takes the place of ours";
        }
    }
    // A named source that is missing reads nothing; the other layers find nothing on this page.
    EXPECT_EQ(table.CellText(2, BookTable::ChapterColumn), "");
    // The note quotes the origin the book names, so the reader can see which source has to be
    // added.
    EXPECT_NE(AnsiToUtf8(table.notes[2]).find("书源.json 中没有“https://gone.example”"), std::string::npos)
        << AnsiToUtf8(table.notes[2]);
    // The paused book is greyed and not read by the rounds, only when the reader asks.
    EXPECT_EQ(asked("/paused"), 0);
    EXPECT_TRUE(engine.PausedOfRow(3));
    EXPECT_NE(AnsiToUtf8(table.notes[3]).find("已暂停追更"), std::string::npos);
    engine.CheckNow();
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 2; }));
    EXPECT_EQ(asked("/paused"), 1);
    EXPECT_EQ(AnsiToUtf8(table.CellText(3, BookTable::ChapterColumn)), "第1章");
    EXPECT_NE(AnsiToUtf8(table.notes[3]).find("已暂停追更"), std::string::npos) << "still paused, still grey";

    // Resumed: read at once, and no longer grey.
    ASSERT_TRUE(ChangeBookSettings([&](BookSettings& settings) { settings[base + "/paused"].paused = false; }));
    // The settings are on disk before the engine is told of them, so what it loads is the new
    // state.
    engine.BookSettingsChanged();
    // Both conditions are needed: the server records the request while the read is still going on,
    // so the count alone could be reached before the row is updated.
    ASSERT_TRUE(test::WaitUntil([&] { return asked("/paused") == 2 && !engine.Busy(); }));
    EXPECT_FALSE(engine.PausedOfRow(3));
    EXPECT_EQ(table.notes[3], "");
    // The fixture removes the sources file but not this one, which would otherwise pass its
    // origins and pauses on to later tests.
    std::filesystem::remove(NativePath(BookSettingsFile()));
}

TEST(BookSourceLayer, ATableOfContentsOfItsOwnIsReadDirectlyOnceKnown)
{
    // The book page names its table; the table is one page with an ETag of its own.
    struct Site
    {
        // The handler and the test both use this state, so each holds the lock while touching it.
        // The state is declared before the server and so outlives it.
        std::mutex mutex;
        std::string tocPath = "/toc/1";
        std::string toc = "<ul><li>第1章</li><li>第2章</li></ul>";
        std::string time = "更新：2026-12-17 08:00";
        std::vector<std::string> asked; // "GET /path" and, for a conditional request, " ?etag"
    } state;
    LoopbackHttpServer site([&state](const RecordedRequest& request) {
        std::lock_guard lock(state.mutex);
        // For "GET /toc/1 HTTP/1.1" the path starts at index 4 and the next blank is at 10, which
        // gives the six characters "/toc/1".
        const std::string path = request.requestLine.substr(4, request.requestLine.find(' ', 4) - 4);
        // The ETag is a hash of the table's text, so it changes with the chapters and needs no
        // upkeep by the steps. The quotes are part of its value.
        const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(state.toc)) + "\"";
        const std::string asked = request.Header("If-None-Match");
        // A conditional request is logged as "/toc/1 ?same" when its validator fits the table as
        // it is now, and as "/toc/1 ?old" when the table has changed since the engine last read
        // it.
        state.asked.push_back(path + (asked.empty() ? "" : " ?") +
                              (asked == etag   ? "same"
                               : asked.empty() ? ""
                                               : "old"));
        if (path == "/book/1")
            return Reply{LoopbackHttpServer::Response("200 OK", {"Content-Type: text/html; charset=utf-8"},
                                                      "<h1>铁谷</h1><a class=\"toc\" href=\"" + state.tocPath +
                                                          "\">目录</a><p class=\"time\">" + state.time + "</p>")};
        // This comes before the ETag is looked at, so a table that has moved answers 404 at its
        // old address even though the validator still fits. The fifth step relies on it.
        if (path != state.tocPath)
            return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "")};
        // A 304 has no body, so the chapter and the time shown after it must be those of the
        // earlier read.
        if (asked == etag)
            return Reply{LoopbackHttpServer::Response("304 Not Modified", {"ETag: " + etag}, "")};
        return Reply{LoopbackHttpServer::Response("200 OK", {"Content-Type: text/html; charset=utf-8", "ETag: " + etag},
                                                  state.toc)};
    });
    const std::string sourcesPath = NativePath(BookSourcesFile());
    std::filesystem::create_directories(std::filesystem::path(sourcesPath).parent_path());
    // The part after ## in updateTime is cut from the text, so "更新：2026-12-17 08:00" is shown as
    // "2026-12-17 08:00".
    std::ofstream(sourcesPath, std::ios::binary)
        << "[{\"bookSourceUrl\":\"" + site.Base() +
               "\",\"bookSourceName\":\"目录站\",\"ruleBookInfo\":{\"tocUrl\":\"class.toc@href\","
               "\"updateTime\":\"class.time@text##更新：\"},\"ruleToc\":{\"chapterList\":\"tag.li\",\"chapterName\":"
               "\"text\"}}]";
    test::MemoryBookTable table;
    FetchEngine engine(table);
    engine.SetBooks({{"铁谷", site.Base() + "/book/1"}});
    int rounds = 1;
    const auto round = [&](const std::function<void()>& change) {
        {
            // The inner scope frees the lock before the wait. The handler takes the same lock for
            // each request, so holding it on would stall the round being waited for.
            std::lock_guard lock(state.mutex);
            change();
            state.asked.clear();
        }
        // SetBooks has already started the first round; a CheckNow there would ask for a second
        // one and upset the count.
        if (rounds > 1)
            engine.CheckNow();
        EXPECT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == rounds; }));
        ++rounds;
        std::lock_guard lock(state.mutex);
        return std::tuple{state.asked, AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)),
                          AnsiToUtf8(table.CellText(0, BookTable::TimeColumn))};
    };
    using Asked = std::vector<std::string>;
    struct Step
    {
        const char* name;
        std::function<void()> change;
        Asked asked;
        const char* chapter;
        const char* time;
    };
    // The steps build on one another and cannot be reordered. In the third, the changed table
    // alone would give the chapter but not its time, so the book page is read again and then the
    // table, this time without a validator.
    const Step steps[] = {
        {"the first read: the book page, then its table", [] {}, {"/book/1", "/toc/1"}, "第2章", "2026-12-17 08:00"},
        {"then the table alone, which has not changed", [] {}, {"/toc/1 ?same"}, "第2章", "2026-12-17 08:00"},
        {"a new chapter: the book page gives its time",
         [&] {
             state.toc = "<ul><li>第1章</li><li>第2章</li><li>第3章</li></ul>";
             state.time = "更新：2026-12-18 09:00";
         },
         {"/toc/1 ?old", "/book/1", "/toc/1"},
         "第3章",
         "2026-12-18 09:00"},
        {"the table alone again", [] {}, {"/toc/1 ?same"}, "第3章", "2026-12-18 09:00"},
        {"the table moved: the book page says where",
         [&] { state.tocPath = "/toc/new"; },
         {"/toc/1 ?same", "/book/1", "/toc/new"},
         "第3章",
         "2026-12-18 09:00"},
        {"and it is read there directly", [] {}, {"/toc/new ?same"}, "第3章", "2026-12-18 09:00"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto [asked, chapter, time] = round(step.change);
        EXPECT_EQ(asked, step.asked);
        EXPECT_EQ(chapter, step.chapter);
        EXPECT_EQ(time, step.time);
        // The 404 in the step where the table moves is dealt with inside the round and must not
        // show as a note on the row.
        EXPECT_EQ(AnsiToUtf8(table.notes[0]), "");
    }
    std::filesystem::remove(sourcesPath);
}

// The time is handed in with each call, so a day can pass without waiting.
TEST(TocRoutes, TheBookPageIsReadAgainOnceADay)
{
    TocRoutes routes;
    const Text book = "http://a.test/book/1";
    BookPageResult whole;
    whole.found = true;
    whole.scope = FailureScope::None;
    whole.chapter = "c2";
    // A table address that differs from the book's own is what makes a route worth keeping; the
    // last two cases take that away.
    whole.tocAddress = "http://a.test/toc/1";
    whole.tocPages = 1;
    const BootClock::time_point start{std::chrono::hours(100)};
    routes.Record(book, whole, "source", start);
    ASSERT_TRUE(routes.For(book, start + std::chrono::hours(23)));
    EXPECT_EQ(routes.For(book, start + std::chrono::hours(23))->route.tocAddress, "http://a.test/toc/1");
    EXPECT_FALSE(routes.For(book, start + TocRoutes::kBookPageEvery)) << "a day after the book page's read";
    // This asks for a moment well within the day and still gets nothing: the call above, made at
    // the limit, has dropped the route. For is thus more than a lookup, and the order of these
    // lines matters.
    EXPECT_FALSE(routes.For(book, start)) << "and then forgotten";

    struct Case
    {
        const char* name;
        std::function<void(BookPageResult&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"the table read directly keeps it", [](BookPageResult& r) { r.readTocDirectly = true; }, true},
        {"a host that cannot be reached leaves it",
         [](BookPageResult& r) {
             // A host that does not answer says nothing about where the table is, so the route
             // stays good.
             r.found = false;
             r.scope = FailureScope::Host;
         },
         true},
        {"the book's own failure forgets it",
         [](BookPageResult& r) {
             // Here the table itself may have gone, so the next read has to start from the book
             // page.
             r.found = false;
             r.scope = FailureScope::Book;
         },
         false},
        {"a table on the book page itself forgets it", [&](BookPageResult& r) { r.tocAddress = AnsiToUtf8(book); },
         false},
        {"a chapter by lastChapter forgets it", [](BookPageResult& r) { r.tocAddress.clear(); }, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row starts from a freshly recorded route, since the row before may have ended with
        // none.
        routes.Record(book, whole, "source", start);
        BookPageResult next = whole;
        row.change(next);
        routes.Record(book, next, "source", start + std::chrono::hours(1));
        // Two hours after the start the daily limit is far off, so a missing route can be due only
        // to the second Record.
        EXPECT_EQ(routes.For(book, start + std::chrono::hours(2)).has_value(), row.kept);
    }
}

} // namespace
} // namespace qw
