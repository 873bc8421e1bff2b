#include "watch/BookCheck.h"

#include "Compressed.h"
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "TempHome.h"
#include "TestPeers.h"
#include "http/NativeHttpRequest.h"
#include "text/ShownText.h"
#include "watch/WatchList.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <filesystem>
#include <fstream>
#include <map>

namespace qw {
namespace {

using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

// A book page as the site writes it: the newest chapter's link, the separator and the time.
std::string Page(const std::string& chapter, const std::string& time)
{
    return "<div class=\"book-info\"><p class=\"update\"><a href=\"/chapter/9\" target=\"_blank\">" + chapter +
           "</a><i>&#183;</i><em class=\"time\">" + time + "</em></p></div>";
}

TEST(ReadChapter, PageFixtures)
{
    struct Case
    {
        const char* name;
        std::string page; ///< GBK, as the request hands it over
        Text chapter;
        Text time;
    };
    const Case cases[] = {
        {"one line", Page(Gbk("第十章 风起"), "2026-12-15 20:00"), Gbk("第十章 风起"), "2026-12-15 20:00"},
        {"spread over two lines", "<a target=\"_blank\">x</a>\r\n<i>&#183;</i><em class=\"time\">t</em>", "", ""},
        {"capitals", "<A TARGET=\"_BLANK\">Big</A><I>&#183;</I><EM CLASS=\"TIME\">now</EM>", "Big", "now"},
        {"several matches: the first", Page("first", "1") + "\r\n" + Page("second", "2"), "first", "1"},
        {"empty link text: no chapter", Page("", "today"), "", ""},
        {"no match", "<html>" + Gbk("改版了") + "</html>", "", ""},
        {"a chapter is text: tags go, references are decoded, blanks stay", Page("<b>A&amp;B</b>", " 5 min "), "A&B",
         " 5 min "},
        {"a capture that swallowed markup keeps only the text around it",
         "<a target=\"_blank\">\" <label id=\"pin-search\" class=\"x\">" + Gbk("搜索") +
             "</label></a><i>&#183;</i><em class=\"time\">t</em>",
         "\" " + Gbk("搜索"), "t"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BookPageResult result;
        ReadChapter(row.page, nullptr, result);
        EXPECT_EQ(result.found, !row.chapter.empty());
        EXPECT_EQ(result.chapter, row.chapter);
        EXPECT_EQ(result.time, row.time);
    }
}

TEST(CheckBook, TheSitesPageFillsTheRow)
{
    const std::string page = "<meta charset=\"utf-8\">" + Page("第二章", "昨天");
    LoopbackHttpServer server(
        [&](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, page)}; });
    test::MemoryBookTable table;
    table.AppendRow();
    CheckBook(table, 0, server.Base() + "/info/1");
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), Gbk("第二章")) << "the utf-8 page converted";
    EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), Gbk("昨天"));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/93.0.4557.4 Safari/537.36");
    EXPECT_EQ(server.Requests()[0].Header("Cookie"), "");
}

TEST(ReadBookPage, EveryCharsetGivesTheChapterBytesTheGbkPageGave)
{
    // A page is decoded once into UTF-16 and searched there; what it reads must be, byte
    // for byte, what reading the whole page as GBK text gave.
    const std::string utf8Tags =
        "<html><head><meta charset=\"utf-8\"><title>斗破_站</title>"
        "<meta property=\"og:novel:latest_chapter_name\" content=\"第九章 &amp; 终\">"
        "<meta property=\"og:novel:update_time\" content=\"12-16\"></head><body></body></html>";
    const struct
    {
        const char* name;
        std::string page;
        Text chapter;
        Text time;
        std::string charset;
    } rows[] = {
        {"utf-8", "<meta charset=\"utf-8\">" + Page("第二章 雨", "昨天"), Gbk("第二章 雨"), Gbk("昨天"), "UTF-8"},
        {"gbk", "<meta charset=\"gbk\">" + Page(Gbk("第三章"), Gbk("今天")), Gbk("第三章"), Gbk("今天"), "GBK"},
        {"big5", "<meta charset=big5>" + Page("\xA4\xA4\xA4\xE5", "t"), Gbk("中文"), "t", "Big5"},
        {"gbk under a utf-8 label", "<meta charset=\"utf-8\">" + Page(Gbk("第四章"), "t"), Gbk("第四章"), "t", "GBK"},
        {"utf-8 under a gbk label", "<meta charset=\"gb2312\">" + Page("第五章", "t"), Gbk("第五章"), "t", "UTF-8"},
        {"utf-8 with a mark and no label", "\xEF\xBB\xBF" + Page("第六章", "t"), Gbk("第六章"), "t", "UTF-8"},
        {"characters gbk lacks", "<meta charset=utf-8>" + Page("第七章😀", "€x"), Gbk("第七章") + "\x94\x39\xFC\x36",
         "\x80x", "UTF-8"},
        {"the page tags of a utf-8 page", utf8Tags, Gbk("第九章 & 终"), "12-16", "UTF-8"},
        {"a zero byte ends the page", Page("c", "t") + std::string(1, '\0') + Page("d", "u"), "c", "t", "GBK"},
        {"a zero byte before the chapter", std::string(1, '\0') + Page("c", "t"), "", "", "GBK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server(
            [&](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, row.page)}; });
        const BookPageResult read = ReadBookPage(server.Base() + "/1", {.handleEvents = false});
        EXPECT_EQ(read.chapter, row.chapter);
        EXPECT_EQ(read.time, row.time);
        EXPECT_EQ(read.charset, row.charset);

        // The page as GBK program text, as it was read before, gives the same.
        BookPageResult before;
        ReadChapter(NativeHttpRequest(server.Base() + "/1", {.handleEvents = false}).page, nullptr, before);
        EXPECT_EQ(read.chapter, before.chapter);
        EXPECT_EQ(read.time, before.time);
        EXPECT_EQ(read.bookName, before.bookName);
        EXPECT_EQ(read.layer, before.layer);
    }
}

TEST(CheckBook, FailuresLeaveTheCellsAlone)
{
    test::MemoryBookTable table;
    table.AppendRow();
    table.SetCellText(0, BookTable::ChapterColumn, "as it was");
    for (const std::string& address : {std::string(), std::string("not an address"),
                                       "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/"}) {
        SCOPED_TRACE(address);
        CheckBook(table, 0, address);
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "as it was");
        EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), "");
    }
    // An error page in the site's layout may list other books' chapters in the same markup.
    for (const std::string status : {"500 Internal Server Error", "404 Not Found", "503 Service Unavailable"}) {
        SCOPED_TRACE(status);
        LoopbackHttpServer errorPage([&](const RecordedRequest&) {
            return Reply{LoopbackHttpServer::Response(status, {}, Page("another book's chapter", "t"))};
        });
        CheckBook(table, 0, errorPage.Base() + "/");
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "as it was");
    }
    LoopbackHttpServer partial([](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("203 Non-Authoritative Information", {}, Page("c", "t"))};
    });
    CheckBook(table, 0, partial.Base() + "/");
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c") << "any 2xx page counts";
}

TEST(ReadBookPage, EachFailureSaysWhoseItIsAndEveryReadEnds)
{
    using namespace std::chrono_literals;
    const auto response = [](const std::string& status, const std::vector<std::string>& headers = {}) {
        return Reply{LoopbackHttpServer::Response(status, headers, Page("c", "t"))};
    };
    // A page that keeps coming, a byte at a time.
    const auto trickle = [](int everyMs) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<html>", Reply::Then::Trickle, 0, everyMs};
    };
    constexpr TransferLimits kQuick{.overall = 800ms, .lowestBytesPerSecond = 100, .speedWindow = 300ms};
    struct Case
    {
        const char* name;
        std::optional<Reply> reply; ///< none: nothing listens
        FailureScope scope;
        bool connection;
        std::string reason;
        std::optional<std::chrono::seconds> retryAfter = std::nullopt;
    };
    const Case cases[] = {
        {"a page", response("200 OK"), FailureScope::None, false, ""},
        {"404", response("404 Not Found"), FailureScope::Book, false, "HTTP 404 Not Found"},
        {"500", response("500 Internal Server Error"), FailureScope::Book, false, "HTTP 500 Internal Server Error"},
        {"503", response("503 Service Unavailable"), FailureScope::Host, false, "HTTP 503 Service Unavailable"},
        {"429 with a wait", response("429 Too Many Requests", {"Retry-After: 120"}), FailureScope::Host, false,
         "HTTP 429 Too Many Requests", 120s},
        {"500 with a wait", response("500 Internal Server Error", {"Retry-After: 30"}), FailureScope::Host, false,
         "HTTP 500 Internal Server Error", 30s},
        {"no chapter", Reply{LoopbackHttpServer::Response("200 OK", {}, "<html></html>")}, FailureScope::Book, false,
         "页面上没有找到章节"},
        {"refused", std::nullopt, FailureScope::Host, true, "连接被拒绝"},
        {"closed before any response", Reply{"", Reply::Then::Close}, FailureScope::Host, true, "服务器未响应"},
        {"body cut short", Reply{"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nshort", Reply::Then::Close},
         FailureScope::Book, false, "页面数据不完整"},
        {"a byte every 100 ms", trickle(100), FailureScope::Book, false, "传输过慢"},
        {"fast enough but never ending", trickle(2), FailureScope::Book, false, "超过总时限"},
        // A site that says it is busy is busy, whatever becomes of the body after.
        {"429 with a wait, its body cut short",
         Reply{"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 120\r\nContent-Length: 500\r\n\r\nshort",
               Reply::Then::Close},
         FailureScope::Host, false, "页面数据不完整", 120s},
        {"503 whose body trickles",
         Reply{"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100000\r\n\r\n<html>", Reply::Then::Trickle, 0,
               100},
         FailureScope::Host, false, "传输过慢"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::optional<LoopbackHttpServer> server;
        std::string address = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/info/1";
        if (row.reply) {
            server.emplace([&](const RecordedRequest&) { return *row.reply; });
            address = server->Base() + "/info/1";
        }
        const auto started = std::chrono::steady_clock::now();
        const BookPageResult result = ReadBookPage(address, {.handleEvents = false, .limits = kQuick});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(result.found, row.scope == FailureScope::None);
        EXPECT_EQ(result.scope, row.scope);
        EXPECT_EQ(result.connectionFailure, row.connection);
        EXPECT_EQ(result.reason, row.reason);
        EXPECT_EQ(result.retryAfter, row.retryAfter);
    }
}

TEST(ReadBookPage, PagesComeCompressedAndAreReadTheSame)
{
    const std::string page = "<html><head><meta charset=\"utf-8\"></head><body>" + std::string(20000, ' ') +
                             Page("第九章 compressed", "2026-12-17 08:00") + "</body></html>";
    const std::string accepted = AcceptEncodingLine().substr(std::string("Accept-Encoding: ").size());
    struct Case
    {
        const char* name;
        const char* encoding; ///< "" for none
        std::string body;
    };
    std::vector<Case> cases = {
        {"plain", "", page},
        {"gzip", "gzip", test::Gzipped(page)},
        {"deflate", "deflate", test::Gzipped(page, false)},
    };
    // What this libcurl decodes, asked of it directly rather than of the line it makes.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    ASSERT_TRUE(curl->features & CURL_VERSION_LIBZ);
    if (curl->features & CURL_VERSION_BROTLI)
        cases.push_back({"br", "br", test::Brotli(page)});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) {
            std::vector<std::string> headers;
            if (*row.encoding)
                headers.push_back(std::string("Content-Encoding: ") + row.encoding);
            return Reply{LoopbackHttpServer::Response("200 OK", headers, row.body)};
        });
        const BookPageResult result = ReadBookPage(server.Base() + "/info/1", {.handleEvents = false});
        EXPECT_TRUE(result.found) << result.reason;
        EXPECT_EQ(result.chapter, Gbk("第九章 compressed"));
        EXPECT_EQ(result.time, "2026-12-17 08:00");
        ASSERT_EQ(server.Requests().size(), 1u);
        const RecordedRequest request = server.Requests()[0];
        EXPECT_EQ(request.Header("Accept-Encoding"), accepted) << "no \"gbk, GB2312\" any more";
        if (*row.encoding) {
            const QStringList asked = QString::fromStdString(request.Header("Accept-Encoding")).split(u',');
            EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const QString& item) {
                return item.trimmed() == QLatin1String(row.encoding);
            })) << "the request names the coding the site then sends";
        }
        // The lines in a browser's order: the codings after Accept, before Accept-Language.
        std::vector<std::string> names;
        for (const std::string& line : request.headerLines)
            names.push_back(line.substr(0, line.find(':')));
        const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
        EXPECT_LT(at("User-Agent"), at("Accept"));
        EXPECT_EQ(at("Accept") + 1, at("Accept-Encoding"));
        EXPECT_EQ(at("Accept-Encoding") + 1, at("Accept-Language"));
    }
}

TEST(ReadBookPage, ACodingNotAskedForIsReadAsItCame)
{
    // A misconfigured site labels its text with a charset, or sends a coding this libcurl
    // cannot decode: the page is read as it came, once more, without decoding.
    const std::string page =
        "<html><head><meta charset=\"utf-8\"></head><body>" + Page("第十章", "2026-12-17 09:00") + "</body></html>";
    struct Case
    {
        const char* name;
        const char* coding;
        bool found;
        std::size_t requests;
    };
    const Case cases[] = {
        {"a charset as a coding", "UTF-8", true, 2},
        {"a coding nobody knows", "x-custom", true, 2},
        {"identity", "identity", true, 1},
        {"gzip that is not gzip", "gzip", false, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) {
            return Reply{
                LoopbackHttpServer::Response("200 OK", {std::string("Content-Encoding: ") + row.coding}, page)};
        });
        const BookPageResult result = ReadBookPage(server.Base() + "/info/1", {.handleEvents = false});
        EXPECT_EQ(result.found, row.found) << result.reason;
        if (row.found) {
            EXPECT_EQ(result.chapter, Gbk("第十章"));
        }
        EXPECT_EQ(server.Requests().size(), row.requests);
    }
}

TEST(ReadBookPage, ValidatorsHoldForTheAddressThePageCameFromAndAFreshTimeIsNotSentBack)
{
    // Last-Modified at the response's Date, or a second before it: the page may change again
    // within that second and keep its time.
    struct Case
    {
        const char* name;
        std::string lastModified;
        std::string date;
        bool kept;
    };
    const Case cases[] = {
        {"the same second", "Wed, 16 Dec 2026 10:00:00 GMT", "Wed, 16 Dec 2026 10:00:00 GMT", false},
        {"a second before", "Wed, 16 Dec 2026 09:59:59 GMT", "Wed, 16 Dec 2026 10:00:00 GMT", false},
        {"two seconds before", "Wed, 16 Dec 2026 09:59:58 GMT", "Wed, 16 Dec 2026 10:00:00 GMT", true},
        {"after the date", "Wed, 16 Dec 2026 10:00:05 GMT", "Wed, 16 Dec 2026 10:00:00 GMT", false},
        {"an hour before", "Wed, 16 Dec 2026 09:00:00 GMT", "Wed, 16 Dec 2026 10:00:00 GMT", true},
        {"no date", "Wed, 16 Dec 2026 09:00:00 GMT", "", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) {
            std::vector<std::string> headers = {"Last-Modified: " + row.lastModified};
            if (!row.date.empty())
                headers.push_back("Date: " + row.date);
            return Reply{LoopbackHttpServer::Response("200 OK", headers, Page("第一章", "09:00"))};
        });
        const BookPageResult result = ReadBookPage(server.Base() + "/info/1", {.handleEvents = false});
        ASSERT_TRUE(result.found);
        EXPECT_EQ(result.lastModified, row.kept ? row.lastModified : "");
    }

    // The book moved: its old address now redirects elsewhere, where a 304 answers for
    // another page. The validators were for the first page's address: read it whole.
    std::string movedTo;
    LoopbackHttpServer server([&](const RecordedRequest& request) {
        const std::string path = request.requestLine.substr(4, request.requestLine.find(' ', 4) - 4);
        if (path == "/info/1" && !movedTo.empty())
            return Reply{"HTTP/1.1 301 Moved\r\nLocation: " + movedTo + "\r\nContent-Length: 0\r\n\r\n"};
        if (request.Header("If-None-Match") == "\"v1\"")
            return Reply{"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"};
        return Reply{LoopbackHttpServer::Response("200 OK", {"ETag: \"v1\""},
                                                  Page(path == "/info/1" ? "第一章" : "第九十章", "09:00"))};
    });
    const std::string address = server.Base() + "/info/1";
    const BookPageResult first = ReadBookPage(address, {.handleEvents = false});
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.finalAddress, address);
    const PageValidators kept{first.etag,  first.lastModified, first.chapter,     first.time,
                              first.layer, first.status,       first.finalAddress};
    const BookPageResult same = ReadBookPage(address, {.handleEvents = false, .validators = kept});
    EXPECT_TRUE(same.notModified) << "same address: the 304 holds";
    movedTo = server.Base() + "/book/90";
    const BookPageResult moved = ReadBookPage(address, {.handleEvents = false, .validators = kept});
    ASSERT_TRUE(moved.found);
    EXPECT_FALSE(moved.notModified);
    EXPECT_EQ(moved.chapter, Gbk("第九十章"));
    EXPECT_EQ(moved.finalAddress, movedTo);
    EXPECT_EQ(server.Requests().back().Header("If-None-Match"), "") << "read whole";
}

TEST(ReadBookPage, ACompressedBodyIsBoundedOnceDecoded)
{
    // 32 MiB of blanks in some 32 KiB of gzip: read whole, it would pass the page limit four times.
    const std::string bomb = test::Gzipped(std::string(32u << 20, ' ') + Page("x", "y"));
    ASSERT_LT(bomb.size(), 100u << 10);
    LoopbackHttpServer server([&](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("200 OK", {"Content-Encoding: gzip"}, bomb)};
    });
    const BookPageResult result = ReadBookPage(server.Base() + "/info/1", {.handleEvents = false});
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.reason, "页面过大");
    EXPECT_EQ(result.scope, FailureScope::Book) << "one page's trouble, not its site's";
}

TEST(ReadBookPage, ValidatorsAreSentBackAndANotModifiedPageReadsAsTheLastRead)
{
    const std::string etag = "\"v1\"";
    const std::string lastModified = "Wed, 16 Dec 2026 10:00:00 GMT";
    LoopbackHttpServer server([&](const RecordedRequest& request) {
        if (request.Header("If-None-Match") == etag)
            return Reply{"HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\n\r\n"};
        return Reply{LoopbackHttpServer::Response("200 OK", {"ETag: " + etag, "Last-Modified: " + lastModified},
                                                  Page("第一章", "09:00"))};
    });
    const BookPageResult first = ReadBookPage(server.Base() + "/info/1", {.handleEvents = false});
    ASSERT_TRUE(first.found);
    EXPECT_FALSE(first.notModified);
    EXPECT_EQ(first.etag, etag);
    EXPECT_EQ(first.lastModified, lastModified);
    EXPECT_EQ(server.Requests()[0].Header("If-None-Match"), "") << "nothing to send back yet";

    const PageValidators kept{first.etag, first.lastModified, first.chapter, first.time, first.layer};
    const BookPageResult second = ReadBookPage(server.Base() + "/info/1", {.handleEvents = false, .validators = kept});
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].Header("If-None-Match"), etag);
    EXPECT_EQ(server.Requests()[1].Header("If-Modified-Since"), lastModified);
    EXPECT_TRUE(second.found);
    EXPECT_TRUE(second.notModified);
    EXPECT_EQ(second.scope, FailureScope::None);
    EXPECT_EQ(second.chapter, Gbk("第一章"));
    EXPECT_EQ(second.time, "09:00");
    EXPECT_EQ(second.layer, first.layer);

    // A 304 nobody asked for is no page.
    const BookPageResult unasked =
        ReadBookPage(server.Base() + "/info/1", {.handleEvents = false, .validators = PageValidators{.etag = etag}});
    EXPECT_TRUE(unasked.notModified);
    LoopbackHttpServer stray([](const RecordedRequest&) { return Reply{"HTTP/1.1 304 Not Modified\r\n\r\n"}; });
    EXPECT_FALSE(ReadBookPage(stray.Base() + "/info/1", {.handleEvents = false}).found);
}

TEST(ReadBookPage, OnlyPlainShortValidatorsAreKept)
{
    struct Case
    {
        const char* name;
        std::string etag;
        std::string kept;
    };
    const Case cases[] = {
        {"quoted", "\"abc\"", "\"abc\""},
        {"weak", "W/\"abc\"", "W/\"abc\""},
        {"too long", "\"" + std::string(300, 'a') + "\"", ""},
        {"not ASCII", "\"\xE4\xB8\x80\"", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server([&](const RecordedRequest&) {
            return Reply{LoopbackHttpServer::Response("200 OK", {"ETag: " + row.etag}, Page("c", "t"))};
        });
        EXPECT_EQ(ReadBookPage(server.Base() + "/info/1", {.handleEvents = false}).etag, row.kept);
    }
}

TEST(ReadChapter, WhatIsReadIsCappedCleanAndNeverEmpty)
{
    using namespace std::chrono_literals;
    const SiteRule rule{.host = "site.test", .pattern = "<b>(.*?)</b>(?:<i>(.*?)</i>)?"};
    const SiteRule slowRule{.host = "site.test", .pattern = "(?:x|x){0,18}y"};
    // Runs of x that each end short of the y, which stands only at the very end.
    Text slowPage;
    while (slowPage.size() < 15000)
        slowPage += Text(18, 'x') + "a";
    slowPage += "y";
    const SiteRule emptyGroup{.host = "site.test", .pattern = "<b>()</b>"};
    struct Case
    {
        const char* name;
        const SiteRule* rule;
        Text page;
        bool found;
        Text chapter;
        Text time;
        std::string reason;
    };
    const Case cases[] = {
        {"the first match only", &rule, "<b>one</b><i>t1</i><b>two</b>", true, "one", "t1", ""},
        {"controls out", &rule, "<b>\x1b[2Jtitle\a</b><i>\x1b]0;x\x07noon</i>", true, "[2Jtitle", "]0;xnoon", ""},
        {"a long chapter is cut at 200 characters", &rule, "<b>" + Text(100000, 'c') + "</b>", true,
         Text(kMaxShownChars, 'c'), "", ""},
        {"an empty group 1 is no chapter", &emptyGroup, "<b></b>", false, "", "", "章节为空"},
        {"blanks only are no chapter", &rule, "<b>  </b>", false, "", "", "章节为空"},
        {"the built-in pattern's empty link", nullptr, Page("", "t"), false, "", "", "章节为空"},
        {"a rule that finds nothing", &rule, "<p>x</p>", false, "", "", "规则未匹配"},
        {"a rule that runs away gives up", &slowRule, slowPage, false, "", "", "规则太慢"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BookPageResult result;
        const auto started = std::chrono::steady_clock::now();
        ReadChapter(row.page, row.rule, result);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kSearchBudget + 1s);
        EXPECT_EQ(result.found, row.found);
        EXPECT_EQ(result.chapter, row.chapter);
        EXPECT_EQ(result.time, row.time);
        EXPECT_EQ(result.reason, row.reason);
    }

    std::atomic<bool> cancel{true};
    BookPageResult cancelled;
    ReadChapter(slowPage, &slowRule, cancelled, &cancel);
    EXPECT_EQ(cancelled.reason, "已取消") << "the worker's cancel flag stops the read before the search";
}

// Collects what is logged while it lives.
class LogLines
{
public:
    LogLines() { s_lines = &m_lines, m_previous = qInstallMessageHandler(&Collect); }
    ~LogLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    static void Collect(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines)
            s_lines->push_back(std::string(context.category) + ": " + message.toStdString());
    }
    static inline std::vector<std::string>* s_lines = nullptr;
    std::vector<std::string> m_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST(CheckBook, AFailedCheckIsLoggedWithoutSecrets)
{
    struct Case
    {
        const char* name;
        std::function<Reply(const RecordedRequest&)> reply;
        const char* says;
    };
    const Case cases[] = {
        {"error status",
         [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "")}; },
         "404 Not Found"},
        {"no chapter on the page",
         [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, "x")}; }, "no chapter"},
        {"terminal controls in the status line are made visible",
         [](const RecordedRequest&) {
             return Reply{LoopbackHttpServer::Response("404 Not\x1b[2J\x07"
                                                       "Found",
                                                       {}, "")};
         },
         "Not\\x1b[2J\\x07Found"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer server(row.reply);
        // The password holds an "@": the request reads the user information up to the last one.
        const std::string address =
            "http://reader:s3c@ret@127.0.0.1:" + std::to_string(server.Port()) + "/info/7?token=t0ken";
        test::MemoryBookTable table;
        table.AppendRow();
        LogLines log;
        CheckBook(table, 0, address);
        ASSERT_EQ(log.Lines().size(), 1u);
        const std::string& line = log.Lines()[0];
        EXPECT_TRUE(line.starts_with("quillwatch.fetch: ")) << line;
        EXPECT_NE(line.find(row.says), std::string::npos) << line;
        EXPECT_NE(line.find("127.0.0.1:" + std::to_string(server.Port()) + "/info/7"), std::string::npos) << line;
        EXPECT_NE(line.find(" ms"), std::string::npos) << "the time taken: " << line;
        for (const char* secret : {"reader", "s3c", "ret@", "t0ken"})
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " was logged: " << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

TEST(CheckBook, BigPages)
{
    struct Case
    {
        const char* name;
        std::size_t padding;
        Text chapter;
    };
    const Case cases[] = {
        {"a big page within the limit is read", 7u << 20, "late"},
        {"a page past the limit is a failed read", kMaxBookPageBytes, ""},
        {"a 50 MB page is a failed read", 50u << 20, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string page = std::string(row.padding, ' ') + Page("late", "t");
        LoopbackHttpServer server(
            [&](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, page)}; });
        test::MemoryBookTable table;
        table.AppendRow();
        CheckBook(table, 0, server.Base() + "/");
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), row.chapter);
    }
}

TEST(CheckBook, WatchListStartFillsEveryRowInOrder)
{
    test::TempHome home;
    std::map<std::string, std::string> pages = {
        {"/info/1", Page("c1", "t1")}, {"/info/2", "no match"}, {"/info/3", Page("c3", "t3")}};
    LoopbackHttpServer server([&](const RecordedRequest& r) {
        const std::string path = r.requestLine.substr(4, r.requestLine.find(' ', 4) - 4);
        return Reply{LoopbackHttpServer::Response("200 OK", {}, pages[path])};
    });
    const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/小说配置.txt", std::ios::binary)
        << "A--" << server.Base() << "/info/1\r\nB--" << server.Base() << "/info/2\r\nC--" << server.Base()
        << "/info/3";
    test::MemoryBookTable table;
    LoadWatchList(table, [&](int row, TextView address) { CheckBook(table, row, address); });
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.rows[0], (std::array<Text, 4>{"1", "A", "c1", "t1"}));
    EXPECT_EQ(table.rows[1], (std::array<Text, 4>{"2", "B", "", ""}));
    EXPECT_EQ(table.rows[2], (std::array<Text, 4>{"3", "C", "c3", "t3"}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].requestLine, "GET /info/3 HTTP/1.1");
}

TEST(RetryAfter, SecondsAndDates)
{
    using namespace std::chrono_literals;
    // Wed, 16 Dec 2026 10:00:00 GMT
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1797415200));
    struct Case
    {
        const char* value;
        std::optional<std::chrono::seconds> wait;
    };
    const Case cases[] = {
        {"120", 120s},
        {"0", 0s},
        {"Wed, 16 Dec 2026 10:05:00 GMT", 300s},
        {"Wed, 16 Dec 2026 09:00:00 GMT", 0s},
        {"86400", 24h},
        {"86401", 24h},
        {"9223372036854775807", 24h},
        {"99999999999999999999999", 24h},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 24h},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& row : cases)
        EXPECT_EQ(RetryAfterDelay(row.value, now), row.wait) << '"' << row.value << '"';
}

} // namespace
} // namespace qw
