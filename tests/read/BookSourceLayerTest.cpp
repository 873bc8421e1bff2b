/*
 * Checks which of several ways of reading a page supplies the chapter, and what the result says
 * about it. The reader's rule goes before the book source, and the source before the og:novel
 * tags; within a source, lastChapter goes before the table of contents. ReadChapter takes the page
 * text, an optional rule and source, and the book's address where a table is to be read, and fills
 * a ChapterReading. The last test covers state that outlives a single call: parsed pages are
 * remembered until their bytes, rules or variables change.
 */
#include "read/ChapterReader.h"

#include "BookSourceJson.h"
#include "TocSite.h"
#include "read/SiteRules.h"
#include "source/SourcePage.h"
#include "text/CodePage.h"
#include "text/ShownText.h"

#include <QString>

#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

namespace qw {
namespace {

using test::kBarePage;
using test::kBook;
using test::kPageT;
using test::Site;
using test::SourceJson;
using test::Sources;
using test::Toc;

TEST(BookSourceLayer, TheLayersInOrder)
{
    // The tags name a chapter that the page body does not have, so the chapter alone shows which
    // layer was used.
    const std::string tags = "<head><meta property=\"og:novel:latest_chapter_name\" content=\"第9章 标记\"></head>";
    // One source that works on the bare page, one whose selector matches nothing, and one whose
    // rule contains a script.
    const BookSources sources = Sources("[" + SourceJson("http://a.test", "甲站", "class.list@tag.a.-1@text") + "," +
                                        SourceJson("http://b.test", "乙站", "class.none@text") + "," +
                                        SourceJson("http://c.test", "丙站", "tag.a@text<js>result</js>") + "]");
    // Rules are parsed from text in the ANSI code page, so the UTF-8 literal is converted first;
    // results are converted back before they are compared.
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
        {"a source that finds nothing falls to the tags", tags + kBarePage, "http://b.test/1", false, "og:novel",
         "第9章 标记", ""},
        {"a source that needs a script is not run", tags + kBarePage, "http://c.test/1", false, "og:novel",
         "第9章 标记", ""},
        {"another site has no source", tags + kBarePage, "http://d.test/1", false, "og:novel", "第9章 标记", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ChapterReading result;
        const Text address = row.address;
        ReadChapter(QString::fromStdString(row.page).toStdU16String(),
                    row.withRule ? rules.ForAddress(address) : nullptr, result, nullptr, sources.ForAddress(address));
        // Leaves the whole test on failure, since the fields checked below mean nothing without a
        // reading. Later rows then do not run.
        ASSERT_TRUE(result.found) << result.reason;
        EXPECT_EQ(result.layer.Id(), row.layer);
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
    // With no rule and no tags on the page, the reason left is the source's, naming both the
    // source and the step that failed.
    EXPECT_EQ(result.reason, "书源 乙站: lastChapter found nothing");
    EXPECT_EQ(ReadingLayerName({LayerKind::Source, "乙站"}), "书源 乙站");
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
    // The cleaning must keep the start of the chapter: rfind from position 0 matches only at the
    // very beginning.
    EXPECT_EQ(chapter.rfind("第3章", 0), 0u) << chapter;
    EXPECT_EQ(chapter.find('\x1b'), std::string::npos);
    EXPECT_EQ(chapter.find('\x07'), std::string::npos);
    EXPECT_EQ(chapter.find('<'), std::string::npos);
    // Counts UTF-16 units, not bytes: "第3章" is 3 units but 7 bytes in UTF-8, so a byte count could
    // exceed the limit for an allowed text.
    EXPECT_LE(QString::fromStdString(chapter).size(), static_cast<qsizetype>(kMaxShownChars));
}

TEST(BookSourceLayer, TheReadingLayerSaysTheTableOfContentsWasRead)
{
    BookSource source = Toc("tag.li");
    source.url = "https://read.example.org";
    // Marks lastChapter as unusable, which sends the reading straight to the table of contents.
    source.lastChapterRefused = true;
    ChapterReading result;
    const BookPageSite book{kBook, "", {}};
    ReadChapter(Utf8ToAnsi(kPageT), nullptr, result, nullptr, &source, &book);
    ASSERT_TRUE(result.found) << result.reason;
    EXPECT_EQ(AnsiToUtf8(result.chapter), "第5章 归来");
    EXPECT_EQ(ReadingLayerName(result.layer), "书源 t（目录）");
    // The table stands on the book page itself, so its address is the book's.
    EXPECT_EQ(result.tocAddress, kBook);

    // A lastChapter that finds something is read first; one that finds nothing falls to the table.
    source.lastChapterRefused = false;
    source.lastChapter = "class.new@tag.a.0@text";
    ChapterReading byRule;
    ReadChapter(Utf8ToAnsi(kPageT), nullptr, byRule, nullptr, &source, &book);
    EXPECT_EQ(AnsiToUtf8(byRule.chapter), "第5章 归来");
    EXPECT_EQ(ReadingLayerName(byRule.layer), "书源 t");
    source.lastChapter = "class.none@text";
    ChapterReading fallen;
    ReadChapter(Utf8ToAnsi(kPageT), nullptr, fallen, nullptr, &source, &book);
    EXPECT_EQ(ReadingLayerName(fallen.layer), "书源 t（目录）");
}

TEST(BookSourceLayer, APageWhoseBytesDidNotChangeIsNotParsedAgain)
{
    // The book page puts the book's number; its table, on a page of its own, reads it back.
    BookSource source = Toc("tag.li", "tag.a@text##$##@get:{n}");
    source.url = "https://read.example.org";
    source.lastChapterRefused = true;
    // Stores the text of the element n under the name n. The chapter rule then replaces the end of
    // the link text with that value, so "第2章" and "甲" give "第2章甲".
    source.putsAfter = "@put:{n:id.n@text}";
    source.tocUrl = "tag.a.0@href";
    Site site;
    const std::string book = kBook + "memo/";
    // The page's first link, "toc.html", leads here once it is resolved against the book's
    // address.
    site.pages[book + "toc.html"] =
        "<ul><li><a href=\"1.html\">第1章</a></li><li><a href=\"2.html\">第2章</a></li></ul>";
    std::string page = "<a href=\"toc.html\">目录</a><span id=\"n\">甲</span>";
    const BookPageSite at = site.For(book);
    // Reads the current value of page on each call, since it is captured by reference. The result
    // is new every time, so whatever is remembered between calls is kept elsewhere.
    const auto read = [&](const BookSource& with) {
        ChapterReading result;
        // The counter keeps growing across calls, so only the difference belongs to this read.
        const std::uint64_t before = SourcePage::TreesBuilt();
        ReadChapter(Utf8ToAnsi(page), nullptr, result, nullptr, &with, &at);
        return std::pair{AnsiToUtf8(result.chapter), SourcePage::TreesBuilt() - before};
    };
    struct Step
    {
        const char* name;
        std::function<void()> change;
        const char* chapter;
        std::uint64_t trees;
    };
    BookSource changedRules = source;
    // Replaces "章" with "回" and no longer reads the variable, so the last entry becomes "第3回"
    // without "乙".
    changedRules.chapterName = "tag.a@text##章##回";
    // The steps build on each other and must stay in this order. Adding one space to the book page
    // costs one tree, because its variable is unchanged and the table's result still holds.
    // Changing the variable costs two, since the table's text depends on it although the table's
    // own bytes are the same.
    const Step steps[] = {
        {"first read: the book page and its table", [] {}, "第2章甲", 2},
        {"nothing changed: nothing parsed", [] {}, "第2章甲", 0},
        {"the book page changed: it alone", [&] { page += " "; }, "第2章甲", 1},
        {"the table changed: it alone", [&] { site.pages[book + "toc.html"] += "<li><a>第3章</a></li>"; }, "第3章甲",
         1},
        {"a variable the table reads changed", [&] { page = "<a href=\"toc.html\">目录</a><span id=\"n\">乙</span>"; },
         "第3章乙", 2},
        {"the same bytes again", [] {}, "第3章乙", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto [chapter, trees] = read(source);
        EXPECT_EQ(chapter, step.chapter);
        EXPECT_EQ(trees, step.trees);
    }
    // The table's rules changed: the same bytes of the table are read again, not the book page's.
    const auto [chapter, trees] = read(changedRules);
    EXPECT_EQ(chapter, "第3回");
    EXPECT_EQ(trees, 1u);
    // Six steps and the read with changed rules make seven requests: remembering saves the
    // parsing, not the fetch, which is needed to see whether the bytes changed.
    EXPECT_EQ(site.fetched.size(), 7u) << "the table is still asked for each time";
}

} // namespace
} // namespace qw
