#include "source/TocReader.h"

#include "TocSite.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qw {
namespace {

using test::kBook;
using test::kPageT;
using test::Site;
using test::Toc;

TEST(TocReader, TheNewestIsTheLastEntryInReadingOrderOnTheBookPage)
{
    struct Case
    {
        const char* name;
        const char* list;
        const char* newest;
    };
    const Case cases[] = {
        {"every item: the newest block's copies go, the list's last stays", "tag.li", "第5章 归来"},
        {"the whole list", "class.all@tag.li", "第5章 归来"},
        {"the whole list reversed: its first", "-class.all@tag.li", "第一卷"},
        {"the newest block as it is", "class.new@tag.li", "第3章 渡口"},
        {"the newest block reversed", "-class.new@tag.li", "第5章 归来"},
        {"a plus does nothing", "+class.all@tag.li", "第5章 归来"},
        {"@css:", "@css:ul.all > li", "第5章 归来"},
        {"XPath", "//ul[@class='all']/li", "第5章 归来"},
    };
    Site site;
    const BookPageSite book = site.For(kBook);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const TocReading reading = ReadFromToc(Toc(row.list), "", kPageT, &book, nullptr);
        EXPECT_EQ(reading.newest, row.newest) << reading.reason;
        EXPECT_EQ(reading.address, kBook);
    }
    EXPECT_TRUE(site.fetched.empty()) << "the book page is read again from what came";
}

TEST(TocReader, EntriesWithoutATitleAreLeftAsideAndAPageWithNoneSaysSo)
{
    Site site;
    const BookPageSite book = site.For(kBook);
    EXPECT_EQ(ReadFromToc(Toc("tag.li", "tag.a@text"), "", kPageT, &book, nullptr).newest, "第5章 归来");
    EXPECT_EQ(ReadFromToc(Toc("-class.all@tag.li", "tag.a@text"), "", kPageT, &book, nullptr).newest, "第1章 起程")
        << "the volume has no link, so no title by this rule";
    const TocReading none = ReadFromToc(Toc("class.none@tag.li"), "", kPageT, &book, nullptr);
    EXPECT_EQ(none.newest, "");
    EXPECT_EQ(none.reason, "the table of contents has no entries");
    const TocReading untitled = ReadFromToc(Toc("tag.li", "class.x@text"), "", kPageT, &book, nullptr);
    EXPECT_EQ(untitled.reason, "no entry of the table of contents has a title");
}

TEST(TocReader, JsonListsAndPatternsHaveEntriesToo)
{
    const std::string json = R"({"list":[{"t":"Ch 1"},{"t":"Ch 2\r\n"},{"t":""}]})";
    EXPECT_EQ(ReadFromToc(Toc("$.list", "$.t"), "", json, nullptr, nullptr).newest, "Ch 2")
        << "CR and LF go; the untitled last entry is left aside";
    EXPECT_EQ(ReadFromToc(Toc("-$.list[*]", "t"), "", json, nullptr, nullptr).newest, "Ch 1");
    EXPECT_EQ(ReadFromToc(Toc("$.list[0].t", "$.t"), "", json, nullptr, nullptr).reason,
              "the table of contents has no entries")
        << "a path that names no list";
    EXPECT_EQ(
        ReadFromToc(Toc(":<li><a href=\"(\\d+)\\.html\">([^<]+)<", "$2 ($1)"), "", kPageT, nullptr, nullptr).newest,
        "第5章 归来 (5)");
}

TEST(TocReader, ATableOfContentsOnPagesOfItsOwn)
{
    const auto list = [](const std::string& chapters, const std::string& next) {
        return "<ul class=\"all\">" + chapters + "</ul>" + next;
    };
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> pages;
        const char* tocUrl;
        const char* next; ///< nextTocUrl
        const char* newest;
        std::vector<std::string> fetched;
        const char* reason = "";
    };
    const std::string p = "https://read.example.org/toc/";
    const Case cases[] = {
        {"one page of its own",
         {{p + "1.html", list("<li>c1</li><li>c2</li>", "")}},
         "/toc/1.html",
         "",
         "c2",
         {p + "1.html"}},
        {"a chain to its end, a link back to page 1 ends it",
         {{p + "1.html", list("<li>c1</li>", "<a class=\"next\" href=\"2.html\">")},
          {p + "2.html", list("<li>c2</li>", "<a class=\"next\" href=\"3.html\">")},
          {p + "3.html", list("<li>c3</li>", "<a class=\"next\" href=\"1.html\">")}},
         "../../toc/1.html",
         "class.next@href",
         "c3",
         {p + "1.html", p + "2.html", p + "3.html"}},
        {"two next pages on page 1: each read, their own next pages not",
         {{p + "1.html",
           list("<li>c1</li>", "<option value=\"1.html\"><option value=\"2.html\"><option value=\"3.html\">")},
          {p + "2.html", list("<li>c2</li>", "<option value=\"9.html\">")},
          {p + "3.html", list("<li>c3</li>", "")}},
         "/toc/1.html",
         "tag.option@value",
         "c3",
         {p + "1.html", p + "2.html", p + "3.html"}},
        {"the last page without entries: the one before has the newest",
         {{p + "1.html", list("<li>c1</li>", "<a class=\"next\" href=\"2.html\">")}, {p + "2.html", list("", "")}},
         "/toc/1.html",
         "class.next@href",
         "c1",
         {p + "1.html", p + "2.html"}},
        {"a page that fails fails the table",
         {{p + "1.html", list("<li>c1</li>", "<a class=\"next\" href=\"2.html\">")}},
         "/toc/1.html",
         "class.next@href",
         "",
         {p + "1.html", p + "2.html"},
         "table of contents page https://read.example.org/toc/2.html: HTTP 404"},
        {"another host of the same site",
         {{"https://m.example.org/toc", list("<li>m1</li>", "")}},
         "https://m.example.org/toc",
         "",
         "m1",
         {"https://m.example.org/toc"}},
        {"another site is never asked",
         {{"https://elsewhere.example.net/toc", list("<li>x</li>", "")}},
         "https://elsewhere.example.net/toc",
         "",
         "",
         {},
         "the table of contents is on another site"},
        {"a next page on another site is never asked",
         {{p + "1.html", list("<li>c1</li>", "<a class=\"next\" href=\"https://evil.example.net/2\">")}},
         "/toc/1.html",
         "class.next@href",
         "",
         {p + "1.html"},
         "a page of the table of contents is on another site: https://evil.example.net/2"},
        {"address options are not read",
         {},
         "/toc/1.html, {\"method\":\"POST\"}",
         "",
         "",
         {},
         "tocUrl: address options are not read"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Site site{row.pages, {}};
        const BookPageSite book = site.For(kBook);
        const TocReading reading =
            ReadFromToc(Toc("class.all@tag.li", "text", row.next), row.tocUrl, "", &book, nullptr);
        EXPECT_EQ(reading.newest, row.newest);
        EXPECT_EQ(reading.reason, row.reason);
        EXPECT_EQ(site.fetched, row.fetched);
        EXPECT_FALSE(reading.cut);
    }
}

TEST(TocReader, AReasonShowsNoNameOrPasswordOfTheAddress)
{
    Site site;
    const BookPageSite book = site.For("https://reader:secret@read.example.org/b/9/");
    const TocReading reading = ReadFromToc(Toc("tag.li"), "/toc/1", "", &book, nullptr);
    EXPECT_EQ(site.fetched, std::vector<std::string>{"https://reader:secret@read.example.org/toc/1"});
    EXPECT_EQ(reading.reason, "table of contents page https://read.example.org/toc/1: HTTP 404");
}

TEST(TocReader, AnEndlessChainStopsAtTwentyPagesAndSaysSo)
{
    Site site;
    for (int page = 1; page <= 30; ++page)
        site.pages[kBook + std::to_string(page)] = "<ul class=\"all\"><li>c" + std::to_string(page) +
                                                   "</li></ul><a class=\"next\" href=\"" + std::to_string(page + 1) +
                                                   "\">";
    const BookPageSite book = site.For(kBook);
    const TocReading reading = ReadFromToc(Toc("class.all@tag.li", "text", "class.next@href"), "1", "", &book, nullptr);
    EXPECT_EQ(site.fetched.size(), static_cast<std::size_t>(kMaxTocPages));
    EXPECT_TRUE(reading.cut);
    EXPECT_EQ(reading.newest, "c20") << "what it reached";
}

TEST(TocReader, OnlyTheNewestEndIsRead)
{
    // Three thousand entries whose titles would each fail: only the last one is looked at.
    std::string page = "<ul>";
    for (int i = 0; i < 3000; ++i)
        page += "<li>c" + std::to_string(i) + "</li>";
    page += "</ul>";
    const TocReading reading = ReadFromToc(Toc("tag.li", "text##c(\\d+)##$1###"), "", page, nullptr, nullptr);
    EXPECT_EQ(reading.newest, "2999");
}

TEST(TocReader, SitesAndAddresses)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"https://www.example.com/b/1", "http://m.example.com/toc", true},
        {"https://a.example.com.cn/", "https://b.example.com.cn/x", true},
        {"https://a.one.com.cn/", "https://b.two.com.cn/", false},
        {"https://example.com/", "https://example.net/", false},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:9090/b", true},
        {"http://127.0.0.1/a", "http://127.0.0.2/b", false},
        {"https://example.com/", "ftp://example.com/", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(OnSameSite(row.a, row.b), row.same) << row.a << " " << row.b;
    EXPECT_EQ(ResolvedAddress("https://read.example.org/b/9/", "5.html"), "https://read.example.org/b/9/5.html");
    EXPECT_EQ(ResolvedAddress("https://read.example.org/b/9/", "/toc/1"), "https://read.example.org/toc/1");
    EXPECT_EQ(ResolvedAddress("https://read.example.org/b/9/", "https://m.example.org/x"), "https://m.example.org/x");
}

} // namespace
} // namespace qw
