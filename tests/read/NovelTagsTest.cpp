/*
 * Covers reading a book's facts out of a page's head. ReadNovelTags is checked for the spellings
 * and places of the og:novel tags, ReadMetaTags for the bound on attributes per tag,
 * DecodeEntities for which references it resolves, and PageTitleName for the book name in a title.
 * Chinese text is written as literals and passed through Gbk, so input and expectation are
 * compared in the same encoding.
 */
#include "read/NovelTags.h"

#include "GbkLiteral.h"
#include "http/MetaTags.h"
#include "watch/BookCheck.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using test::Gbk;

TEST(NovelTags, EveryFormSitesWrite)
{
    struct Case
    {
        const char* name;
        std::string head;
        Text chapter;
    };
    // Two rules decide between several tags. Among tags of the same spelling the first wins, so
    // "first" beats "second"; but the right spelling beats "lastest_chapter_name" even when it
    // comes later, so "new" beats "old". Values are trimmed after reading, which turns a content
    // of two blanks into an empty name.
    const Case cases[] = {
        {"property, double quotes", "<meta property=\"og:novel:latest_chapter_name\" content=\"第九章\">",
         Gbk("第九章")},
        {"name=", "<meta name=\"og:novel:latest_chapter_name\" content=\"第九章\">", Gbk("第九章")},
        {"single quotes", "<meta property='og:novel:latest_chapter_name' content='第九章'>", Gbk("第九章")},
        {"no quotes", "<meta property=og:novel:latest_chapter_name content=第九章>", Gbk("第九章")},
        {"content first", "<meta content=\"第九章\" property=\"og:novel:latest_chapter_name\" />", Gbk("第九章")},
        {"capitals and blanks", "<META PROPERTY = \"OG:NOVEL:LATEST_CHAPTER_NAME\"\n CONTENT = \"  第九章 \">",
         Gbk("第九章")},
        {"entities", "<meta property=\"og:novel:latest_chapter_name\" content=\"A&amp;B &#183; &#x7B2C;1&lt;章&gt;\">",
         Gbk("A&B · 第1<章>")},
        {"an unknown entity stays", "<meta property=\"og:novel:latest_chapter_name\" content=\"&bogus; x\">",
         "&bogus; x"},
        {"misspelt", "<meta property=\"og:novel:lastest_chapter_name\" content=\"第九章\">", Gbk("第九章")},
        {"the right spelling wins",
         "<meta property=\"og:novel:lastest_chapter_name\" content=\"old\">"
         "<meta property=\"og:novel:latest_chapter_name\" content=\"new\">",
         "new"},
        {"no tags", "<title>书</title><meta charset=\"gbk\">", ""},
        {"an empty tag", "<meta property=\"og:novel:latest_chapter_name\" content=\"  \">", ""},
        {"not in the head", "</head><body><meta property=\"og:novel:latest_chapter_name\" content=\"x\">", ""},
        {"metadata is no meta", "<metadata property=\"og:novel:latest_chapter_name\" content=\"x\">", ""},
        {"the first of a tag given twice",
         "<meta property=\"og:novel:latest_chapter_name\" content=\"first\">"
         "<meta property=\"og:novel:latest_chapter_name\" content=\"second\">",
         "first"},
        {"a > inside quotes is the value's", "<meta content=\"a>b\" property=\"og:novel:latest_chapter_name\">", "a>b"},
        {"an unclosed quote runs to the end",
         "<meta property=\"og:novel:latest_chapter_name\" content=\"x><meta property=og:novel:latest_chapter_name "
         "content=y>",
         "x><meta property=og:novel:latest_chapter_name content=y>"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ReadNovelTags(Gbk(row.head)).latestChapterName, row.chapter) << row.name;
}

TEST(MetaTags, ATagThatNeverClosesIsReadOnceWithAFewAttributes)
{
    // Every "<meta" after an unclosed one is an attribute name of it, as the tokenizer reads
    // it: read once per tag, that was two million attributes for 12 KB.
    std::string page;
    // 2,000 pieces of six bytes make the 12 KB. The first opens the tag and the other 1,999 become
    // its attributes, of which 32 are kept. Starting again at each "<meta" would read 1,999 +
    // 1,998 + ... + 0 = 1,999,000 attributes.
    for (int i = 0; i < 2000; ++i)
        page += "<meta ";
    const auto tags = ReadMetaTags(page);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].size(), 32u);
    EXPECT_EQ(tags[0][0].name, "<meta");

    // Closed tags after a full one are read as before.
    std::string many = "<meta";
    // The attributes run from a0 to a39, and the 32 kept end with a31. The eight beyond the bound
    // must still be passed over up to the ">", or the charset tag behind them would not be found
    // as a second tag.
    for (int i = 0; i < 40; ++i)
        many += " a" + std::to_string(i) + "=1";
    many += "><meta charset=gbk>";
    const auto read = ReadMetaTags(many);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].size(), 32u);
    EXPECT_EQ(read[0][31].name, "a31");
    // MetaValue returns a pointer that the next line dereferences, so a null must end the test
    // here.
    ASSERT_NE(MetaValue(read[1], "charset"), nullptr);
    EXPECT_EQ(*MetaValue(read[1], "charset"), "gbk");
}

TEST(NovelTags, APageWithoutAHeadEndIsReadForTagsInItsFirst256KiB)
{
    const std::string tag = "<meta property=\"og:novel:latest_chapter_name\" content=\"x\">";
    struct Case
    {
        const char* name;
        std::size_t before; ///< bytes of text before the tag
        const char* after;
        Text chapter;
    };
    // With kTagsWithoutHead - tag.size() bytes before it, the tag's last byte is the last one
    // inside the limit. With kTagsWithoutHead bytes the whole tag lies beyond it and is not read.
    // The last row has the same offset, but a "</head>" after the tag lifts the limit.
    const Case cases[] = {
        {"near the start", 1000, "", "x"},
        {"just inside", kTagsWithoutHead - tag.size(), "", "x"},
        {"past 256 KiB", kTagsWithoutHead, "", ""},
        {"past 256 KiB, with a head end later", kTagsWithoutHead, "</head>", "x"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ReadNovelTags(std::string(row.before, 'a') + tag + row.after).latestChapterName, row.chapter)
            << row.name;
}

TEST(NovelTags, DecodeEntities)
{
    struct Case
    {
        const char* text;
        const char* decoded;
    };
    // What is not a complete, valid reference stays as it was written: no semicolon, no name, or
    // the number zero. In "&&amp;" the first "&" stays and the second still starts a reference,
    // giving "&&".
    const Case cases[] = {
        {"a&amp;b", "a&b"},
        {"&&amp;", "&&"},
        {"&#x00000041;", "A"},              // ";" eleven bytes after the "&", as far as the sources' reader looks
        {"&#x000000041;", "&#x000000041;"}, // twelve: too long for a reference
        {"&amp", "&amp"},
        {"&;", "&;"},
        {"&#0;", "&#0;"},
        {"x&", "x&"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(DecodeEntities(row.text), row.decoded) << row.text;
    EXPECT_EQ(AnsiToUtf8(DecodeEntities("&copy;&apos;&nbsp;")), "©' ") << "HTML 4's table, XHTML's apos, a blank";
}

TEST(NovelTags, TheOtherFacts)
{
    const NovelTags tags =
        ReadNovelTags(Gbk("<head><meta property=\"og:novel:book_name\" content=\"凡人修仙传\">"
                          "<meta property=\"og:novel:author\" content=\"忘语\">"
                          "<meta property=\"og:novel:update_time\" content=\"2026-12-16 09:30\">"
                          "<meta property=\"og:novel:latest_chapter_url\" content=\"/book/1/99.html\">"
                          "<meta property=\"og:novel:status\" content=\"连载\"></head>"));
    EXPECT_EQ(tags.bookName, Gbk("凡人修仙传"));
    EXPECT_EQ(tags.author, Gbk("忘语"));
    EXPECT_EQ(tags.updateTime, "2026-12-16 09:30");
    EXPECT_EQ(tags.latestChapterUrl, "/book/1/99.html");
    EXPECT_EQ(tags.status, Gbk("连载"));
    // This page gives the chapter's address but not its name, and the missing tag leaves the field
    // empty.
    EXPECT_EQ(tags.latestChapterName, "");
}

TEST(PageTitleName, TheTitleUpToItsFirstSeparator)
{
    struct Case
    {
        const char* title;
        const char* name;
    };
    // The name ends at the first "_", "-", "|" or "—", and the blanks around it are dropped: "
    // 凡人修仙传 | 某站 " gives "凡人修仙传". A title without a separator is taken whole, and a page without a
    // title gives an empty name.
    const Case cases[] = {
        {"<title>凡人修仙传_忘语_某某小说网</title>", "凡人修仙传"},
        {"<title>凡人修仙传-最新章节</title>", "凡人修仙传"},
        {"<title> 凡人修仙传 | 某站 </title>", "凡人修仙传"},
        {"<title>凡人修仙传—忘语</title>", "凡人修仙传"},
        {"<TITLE>A&amp;B_站</TITLE>", "A&B"},
        {"<title>只有书名</title>", "只有书名"},
        {"<p>no title</p>", ""},
    };
    for (const Case& row : cases)
        EXPECT_EQ(PageTitleName(Gbk(row.title)), Gbk(row.name)) << row.title;
}

} // namespace
} // namespace qw
