/*
 * Evaluates rules made of "@"-separated steps on parsed HTML and compares the strings they give.
 * EvaluateDefaultRule runs a single rule from a list of starting nodes; EvaluateHtmlRule takes
 * what ModeOf makes of the rule's text and also handles the "||", "&&" and "%%" combinators and
 * the "@css:" form. The last test checks two building blocks without a page: splitting a rule into
 * steps, and turning an index into positions.
 */
#include "source/DefaultRule.h"

#include "source/HtmlDocument.h"

#include "PageA.h"

#include <gtest/gtest.h>

#include <string>

namespace qw {
namespace {

using test::kPageA;

// Puts a line break before a string once there is some text to separate, so {"", "a"} gives "a"
// but {"a", ""} gives "a" and a line break. An empty list and a list of one empty string both give
// an empty string.
std::string Joined(const std::vector<std::string>& strings)
{
    std::string joined;
    for (const std::string& text : strings)
        joined += (joined.empty() ? "" : "\n") + text;
    return joined;
}

TEST(DefaultRule, PageA)
{
    struct Case
    {
        const char* rule;
        const char* result;
    };
    // Without brackets a colon lists positions: ".0:2" takes the first and third link. In brackets
    // it is an inclusive range cut to the items there are, so "[1:3]" over three links gives the
    // second and third. "[-1:0:-1]" walks back from the last link by two, which is -1 plus the
    // count of three, and so skips the middle one. Class names given together must come in the
    // page's order: "meta top" matches and "top meta" does not.
    const Case cases[] = {
        {"class.list@tag.a.-1@text", "Ch 3 Storm"},
        {"class.list@tag.a.0:2@text", "Ch 1\nCh 3 Storm"},
        {"class.list@tag.a!0@text", "Ch 2\nCh 3 Storm"},
        {"class.list@tag.a[-1:0]@text", "Ch 3 Storm\nCh 2\nCh 1"},
        {"class.list@tag.a[!0:1]@href", "/c/3"},
        {"class.list@tag.a[-1:0:-1]@text", "Ch 3 Storm\nCh 1"},
        {"class.list@tag.a[0,2]@text", "Ch 1\nCh 3 Storm"},
        {"class.list@tag.a[1:3]@text", "Ch 2\nCh 3 Storm"},
        {"class.meta top@text", "By Mo Lan"},
        {"class.top meta@text", ""},
        {"class.meta@ownText", "By"},
        {"class.META@ownText", "By"},
        {"text.by@tag.a@text", "Mo Lan"},
        {"class.list@tag.a@href", "/c/1\n/c/2\n/c/3"},
        {"@@tag.h1@text", "Iron Valley"},
        {"id.info@children@tag.h1@text", "Iron Valley"},
        {"class.list@children.-1@text", "Ch 3 Storm"},
        {"class.list@tag.a.9@text", ""},
        {"tag.h1", ""}, // one step: an attribute of that name
        {"tag.li@tag.a@HREF", "/c/1\n/c/2\n/c/3"},
        // Anything else is a CSS selector.
        {"ul.list > li:last-child a@text", "Ch 3 Storm"},
        {"ul.list li:eq(2) a@text", "Ch 3 Storm"},
        {"#info a[href^=/c/]@href", "/c/1\n/c/2\n/c/3"},
        {"#info a[href^='/c/']@href", "/c/1\n/c/2\n/c/3"},
        {"li:lt(2) a@text", "Ch 1\nCh 2"},
        {"li:gt(0):not(:last-child) a@text", "Ch 2"},
        {"li:nth-child(1) + li a@text", "Ch 2"},
        {"li ~ li a.0@text", "Ch 2"},
        {"p:contains(mo lan)@ownText", "By"},
        {"li:containsOwn(ch)@text", ""},
        {"a:containsOwn(STORM)@href", "/c/3"},
        {"li:has(a[href$=2])@text", "Ch 2"},
        {"UL.LIST > LI a.-1@text", "Ch 3 Storm"},
        {"h1, p.top@text", "Iron Valley\nBy Mo Lan"},
        {"*[id]@id", "info"},
        {"a[href*=\"/3\"]@text", "Mo Lan\nCh 3 Storm"},
        {"a[href*=\"/c/3\"]@text", "Ch 3 Storm"},
    };
    // One parse serves all the rows and the later checks, so it must outlive every call that is
    // given its root.
    const HtmlDocument page = HtmlDocument::Parse(kPageA);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        const auto strings = EvaluateDefaultRule(row.rule, {page.Root()});
        ASSERT_TRUE(strings) << strings.Reason();
        EXPECT_EQ(Joined(*strings), row.result);
    }
    // The document is a temporary that is gone after this statement; the result can still be read
    // because it holds strings and no nodes.
    const auto blanks =
        EvaluateDefaultRule("class.new@text", {HtmlDocument::Parse("<b class=\"old\nnew\tx\">5</b>").Root()});
    ASSERT_TRUE(blanks);
    EXPECT_EQ(Joined(*blanks), "5") << "class names apart by a line break";
    // A rule of one step applies to the starting node itself, so "html" gives the whole page as a
    // single string.
    const auto html = EvaluateDefaultRule("html", {page.Root()});
    ASSERT_TRUE(html);
    ASSERT_EQ(html->size(), 1u);
    EXPECT_TRUE(html->front().starts_with("<html><head></head><body><div id=\"info\">")) << html->front();
    const auto withoutScripts = EvaluateDefaultRule(
        "tag.div@html", {HtmlDocument::Parse("<div>a<script>x()</script><style>p{}</style><b>b</b></div>").Root()});
    ASSERT_TRUE(withoutScripts);
    const std::string shown = Joined(*withoutScripts);
    // The text and the b element have to be adjacent: script and style go together with their
    // content and leave no gap.
    EXPECT_NE(shown.find("<div>a<b>b</b>"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("script"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("style"), std::string::npos) << shown;
    const auto all =
        EvaluateDefaultRule("tag.div@all", {HtmlDocument::Parse("<div>a<script>x()</script></div>").Root()});
    ASSERT_TRUE(all);
    EXPECT_NE(Joined(*all).find("<script>x()</script>"), std::string::npos) << "all keeps them";
    // From the root all the text comes out as one string, with a single blank where one block ends
    // and the next begins.
    const auto whole = EvaluateDefaultRule("text", {page.Root()});
    ASSERT_TRUE(whole);
    EXPECT_EQ(Joined(*whole), "Iron Valley By Mo Lan Ch 1 Ch 2 Ch 3 Storm");
}

TEST(DefaultRule, CombinatorsAndTheCssForm)
{
    struct Case
    {
        const char* rule;
        const char* result; ///< nullptr: refused
    };
    // "||" takes the first rule that gives something and "&&" appends the results. "%%" takes one
    // from each in turn: three chapters and one title give Ch 1, the title, Ch 2, Ch 3. A rule
    // that found nothing drops out of the turns, as h2 does in the row after. Mixing "&&" with
    // "||" is refused, and so is "@css:h1", which has no "@" part to say what to take.
    const Case cases[] = {
        {"tag.h2@text||tag.h1@text", "Iron Valley"},
        {"tag.h1@text&&class.meta@tag.a@text", "Iron Valley\nMo Lan"},
        {"tag.h1@text && class.meta@tag.a@text", "Mo Lan"}, // "text " is an attribute's name
        {"class.list@tag.a@text%%tag.h1@text", "Ch 1\nIron Valley\nCh 2\nCh 3 Storm"},
        {"tag.h2@text%%class.list@tag.a@text%%tag.h1@text", "Ch 1\nIron Valley\nCh 2\nCh 3 Storm"},
        {"@@class.list@tag.a.0@text||tag.h1@text", "Ch 1"},
        {"@css:ul.list li:eq(2) a@text", "Ch 3 Storm"},
        {"@CSS:#info a[href^=/c/]@href", "/c/1\n/c/2\n/c/3"},
        {"@css:h2@text||h1@text", "Iron Valley"},
        {"@css: li:has(a[href='/c/2']) a@text ", "Ch 2"},
        {"tag.li:has(a[href$=3])@text", ""}, // a keyword step: a tag named so, of which there is none
        {"@css:h1", nullptr},
        {"tag.a@text&&tag.b@text||tag.h1@text", nullptr},
        {"tag.a[href='a||b']@text", ""}, // inside brackets: no combinator
    };
    const HtmlDocument page = HtmlDocument::Parse(kPageA);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        const auto strings = EvaluateHtmlRule(ModeOf(row.rule, false), {page.Root()});
        // Null is tested before the value is used, to keep a refusal apart from "", which is a
        // success without text.
        if (!row.result) {
            EXPECT_FALSE(strings);
            EXPECT_FALSE(strings.Reason().empty());
            continue;
        }
        ASSERT_TRUE(strings) << strings.Reason();
        EXPECT_EQ(Joined(*strings), row.result);
    }
}

TEST(DefaultRule, WhatItCannotRead)
{
    // These rules must fail with a reason and not come back empty: a keyword without its name, a
    // combinator with nothing after it, an unknown pseudo-class, a bracket too many, and indexes
    // that are not numbers.
    const HtmlDocument page = HtmlDocument::Parse(kPageA);
    for (const char* rule : {"tag.@text", "class@text", "ul.list >@text", "li:matchText@text", "a[href=x]]@text",
                             "li:eq(x)@text", "li::after@text", "tag.a[-:01:-2]@text"}) {
        SCOPED_TRACE(rule);
        const auto strings = EvaluateDefaultRule(rule, {page.Root()});
        EXPECT_FALSE(strings);
        EXPECT_FALSE(strings.Reason().empty());
    }
}

TEST(DefaultRule, StepsAndIndexes)
{
    // The leading "@@" is dropped, and an "@" inside brackets or parentheses does not split, so an
    // attribute test stays in its step.
    EXPECT_EQ(DefaultRuleSteps("@@class.a@tag.b[@x='1']@text"),
              (std::vector<std::string>{"class.a", "tag.b[@x='1']", "text"}));
    EXPECT_EQ(DefaultRuleSteps("a:has(b@c)@d"), (std::vector<std::string>{"a:has(b@c)", "d"}));
    struct Case
    {
        const char* index;
        std::size_t count;
        // Positions from 0, in the order the items are to be returned, which need not be
        // ascending.
        std::vector<std::size_t> kept;
    };
    // Negative positions count from the end, so "[-1:0]" over three items runs 2, 1, 0. A range is
    // cut to the items there are, and one wholly beyond them gives nothing. A step of 0, or one
    // longer than the range, gives just the start. With "!" the named positions are removed:
    // "!-1:0" takes out 2 and 0 and leaves 1.
    const Case cases[] = {
        {".0", 3, {0}},         {".-1", 3, {2}},          {".2:0", 3, {2, 0}},     {".5", 3, {}},
        {"!0", 3, {1, 2}},      {"!-1:0", 3, {1}},        {"[0,2]", 3, {0, 2}},    {"[1:]", 3, {1, 2}},
        {"[:1]", 3, {0, 1}},    {"[-1:0]", 3, {2, 1, 0}}, {"[0:9]", 3, {0, 1, 2}}, {"[5:9]", 3, {}},
        {"[0:2:2]", 5, {0, 2}}, {"[0:4:9]", 5, {0}},      {"[0:4:0]", 5, {0}},     {"[!1]", 3, {0, 2}},
        {"[1:1]", 3, {1}},      {"[ 0 , 1 ]", 3, {0, 1}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.index);
        const auto kept = IndexedItems(row.index, row.count);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, row.kept);
    }
}

} // namespace
} // namespace qw
