/*
 * Checks that captured page text reaches the reader without markup or entities. WithoutMarkup is
 * tried alone first, on tags, comments and stray "<" signs. ReadChapter then runs over pages whose
 * chapter comes from a site's rule, from a novel tag or from the built-in pattern, so that the
 * cleaning is seen on each of these ways.
 */
#include "read/PageText.h"

#include "GbkLiteral.h"
#include "read/ChapterReader.h"
#include "read/SiteRules.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace qw {
namespace {

using test::Gbk;

TEST(PageText, WhatMarkupIsAndWhatIsNot)
{
    struct Case
    {
        const char* name;
        std::string source;
        std::string text;
    };
    // A "<" takes text away only where it begins a tag, a comment, a declaration or an
    // instruction. Before a blank, a Chinese character or the end of the text it is an ordinary
    // character and stays.
    const Case cases[] = {
        {"tags around and between", "<a><b>第5章</b> 新</a>", "第5章 新"},
        {"a closing tag and a comment", "第6章<!-- ad -->完</p>", "第6章完"},
        {"a comment that holds a >", "a<!-- x > y -->b", "ab"},
        {"a quoted > inside a tag", "<a title=\"1 > 0\">第7章</a>", "第7章"},
        {"an unclosed tag takes the rest", "\" <label id=\"pin-search\" class=", "\" "},
        {"a < that opens no tag stays", "第8章 1 < 2 <上>", "第8章 1 < 2 <上>"},
        {"a declaration and an instruction", "<!DOCTYPE html><?xml?>x", "x"},
        {"a lone < at the end", "x <", "x <"},
        {"nothing to take", "第9章", "第9章"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnsiToUtf8(WithoutMarkup(Utf8ToAnsi(row.source))), row.text);
    }
    // GBK bytes whose second half looks like ASCII are never taken for markup.
    EXPECT_EQ(WithoutMarkup(Gbk("<b>第十章 乗</b>")), Gbk("第十章 乗"));
}

TEST(PageText, ACaptureIsTextInEveryLayer)
{
    struct Case
    {
        const char* name;
        std::string rules;
        std::string page;
        std::string chapter;
        std::string time;
    };
    // The entities have to be decoded before the markup is taken out: the value becomes
    // "<b>第3章</b> & 尾声" and then "第3章 & 尾声". In the other order the <b> would survive.
    const std::string head = "<head><meta property=\"og:novel:latest_chapter_name\" "
                             "content=\"&lt;b&gt;第3章&lt;/b&gt; &amp; 尾声\"></head>";
    const Case cases[] = {
        {"a rule's capture", "[s.test]\r\n章节规则=<p>(.*?)</p><i>(.*?)</i>\r\n",
         "<p><a><b>第5章</b> 新</a></p><i>&#49;2:00</i>", "第5章 新", "12:00"},
        {"a tag's value", "", head, "第3章 & 尾声", ""},
        {"the built-in pattern's capture", "",
         "<a target=\"_blank\"><span>第4章</span>&nbsp;雨</a><i>&#183;</i><em class=\"time\"><b>今天</b></em>",
         "第4章 雨", "今天"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Empty rules give no rule for the address, which leaves the chapter to the page's tags
        // or, without those, to the built-in pattern.
        const SiteRules rules = SiteRules::Parse(Utf8ToAnsi(row.rules));
        ChapterReading reading;
        ReadChapter(Utf8ToAnsi(row.page), rules.ForAddress("http://s.test/b/1"), reading);
        ASSERT_TRUE(reading.found) << reading.reason;
        EXPECT_EQ(AnsiToUtf8(reading.chapter), row.chapter);
        EXPECT_EQ(AnsiToUtf8(reading.time), row.time);
    }
}

} // namespace
} // namespace qw
