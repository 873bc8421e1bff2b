#include "source/SourcePage.h"
#include "NotedReason.h"

#include "PageA.h"
#include "source/RuleBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace qw {
namespace {

using test::kPageA;

const char* const kXPathPage = "<div class=\"n\">\n  New: <a href=\"/c/9\">Ch 9 <i>Fog</i></a>\n</div>"
                               "<ul><li>A</li><li>B</li><li>C</li></ul>";

const char* const kJsonPage =
    R"({"book":{"name":"Iron Valley","last":{"title":"Ch 40","no":40}},"vols":[{"t":"V1"},{"t":"V2"}]})";

const char* const kAllInOnePage = "<div class=\"last\" data-no=\"40\"><a href=\"/c/40.html\">Ch 40: Tide</a></div>";

struct Case
{
    const char* name;
    const char* page;
    const char* init;
    const char* rule;
    const char* result; ///< null: the rule is refused or fails
};

void Check(const Case& c)
{
    SCOPED_TRACE(c.name);
    SourcePage page(c.page);
    std::string error;
    ASSERT_TRUE(test::Noted(page.Init(c.init), error)) << error;
    const auto result = test::Noted(page.Evaluate(c.rule), error);
    if (!c.result) {
        EXPECT_FALSE(result) << *result;
        return;
    }
    ASSERT_TRUE(result) << error;
    EXPECT_EQ(*result, c.result);
}

TEST(SourcePage, PipelineAndModes)
{
    const Case cases[] = {
        {"blank rule", kPageA, "", "  ", ""},
        {"default", kPageA, "", "class.list@tag.a.-1@text", "Ch 3 Storm"},
        {"default behind @@", kPageA, "", "@@tag.h1@text", "Iron Valley"},
        {"trimmed", kPageA, "", "\n  tag.h1@text \t", "Iron Valley"},
        {"css", kPageA, "", "@css:ul.list li:eq(2) a@text", "Ch 3 Storm"},
        {"css prefix any case", kPageA, "", "@CSS:#info a[href^=/c/]@href", "/c/1\n/c/2\n/c/3"},
        {"css or", kPageA, "", "@css:h2@text||h1@text", "Iron Valley"},
        {"css without output", kPageA, "", "@css:h1", nullptr},
        {"template", kPageA, "", "Latest: {{@@class.list@tag.a.-1@text}}", "Latest: Ch 3 Storm"},
        {"two templates", kPageA, "", "{{@@tag.h1@text}} / {{//a[@href='/c/2']/text()}}", "Iron Valley / Ch 2"},
        {"group reference without init is text", kPageA, "", "tag.a.$1", "tag.a.$1"},
        {"script", kPageA, "", "tag.a@text<js>result</js>", nullptr},
        {"script prefix", kPageA, "", "@JS:result", nullptr},
        {"script template", kPageA, "", "{{book.name}}", nullptr},
        {"a variable never put", kPageA, "", "@get:{no}", ""},
        {"or", kPageA, "", "tag.h2@text||tag.h1@text", "Iron Valley"},
        {"and", kPageA, "", "tag.h1@text&&class.meta@tag.a@text", "Iron Valley\nMo Lan"},
        {"and with blanks: first output is an attribute", kPageA, "", "tag.h1@text && class.meta@tag.a@text", "Mo Lan"},
        {"interleave", kPageA, "", "class.list@tag.a@text%%tag.h1@text", "Ch 1\nIron Valley\nCh 2\nCh 3 Storm"},
        {"mixed combinators", kPageA, "", "tag.h1@text&&tag.h2@text||tag.a@text", nullptr},
        {"nothing found skips the pattern", kPageA, "", "tag.h2@text##^$##none", ""},
        {"html page read by a JSONPath rule", kPageA, "", "$.book.name", ""},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SourcePage, Patterns)
{
    const Case cases[] = {
        {"replace all", kPageA, "", "class.list@tag.a.-1@text##Ch (\\d+).*##Chapter $1", "Chapter 3"},
        {"first match only", kPageA, "", "class.list@tag.a@text##Ch (\\d+)##No.$1###", "No.1"},
        {"first match, none", kPageA, "", "tag.h1@text##\\d+##$0###", ""},
        {"raw page text", kPageA, "", "##<h1>([^<]*)</h1>##$1###", " Iron  Valley "},
        // The first match's text is searched again: a lookaround that saw past it sees nothing there.
        {"first match, a lookbehind", "ab", "", "##(?<=a)b##X###", "b"},
        {"first match, a lookahead", "abc", "", "##b(?=c)##X###", "b"},
        {"first match, replaced within it", "xaay", "", "##a+##<$0>###", "<aa>"},
        {"bad replacement falls back to plain text", kPageA, "", "tag.h1@text##Valley##$v", "Iron $v"},
        {"bad pattern falls back to plain text", kPageA, "", "tag.h1@text##Iron (##Tin", "Iron Valley"},
        {"bad pattern, plain text found", kPageA, "", "tag.a.-1@text##Storm(##Calm(", "Ch 3 Storm"},
        {"deletes without a replacement", kPageA, "", "tag.h1@text##\\s*Valley", "Iron"},
        {"digits taken while they name a group", kPageA, "", "tag.h1@text##(Iron)##$10", "Iron0 Valley"},
        {"group above the count falls back", kPageA, "", "tag.h1@text##(Iron)##$2", "Iron Valley"},
        {"named group", kPageA, "", "tag.h1@text##(?<w>\\w+) (\\w+)##${w}-$2", "Iron-Valley"},
        {"escaped dollar", kPageA, "", "tag.h1@text##Iron##\\$5", "$5 Valley"},
        {"unset group gives nothing", kPageA, "", "tag.h1@text##(x)?Iron##[$1]", "[] Valley"},
        {"empty matches", kPageA, "", "class.list@tag.a.0@text##x*##-", "-C-h- -1-"},
        {"java escapes", kPageA, "", "tag.h1@text##\\u0049ron##Fe", "Fe Valley"},
        {"class intersection falls back", kPageA, "", "tag.h1@text##[a-z&&[^r]]##_", "Iron Valley"},
        {"dot stops at a line break", kPageA, "", "class.list@tag.a@text##Ch .*##X", "X\nX\nX"},
        {"pattern in a template", kPageA, "", "{{@@tag.h1@text##Iron ##}}!", "Valley!"},
        {"references decoded last", "<p>a</p>", "", "tag.p@text##a##&lt;b&gt;&amp;lt;&nbsp;&apos;&#31532;&#x7AE0;",
         "<b>&lt;\xC2\xA0&apos;\xE7\xAC\xAC\xE7\xAB\xA0"},
        {"unknown and bare references stay", "<p>a</p>", "", "tag.p@text##a##&bogus; & &#0; &lt", "&bogus; & &#0; &lt"},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SourcePage, XPath)
{
    const Case cases[] = {
        {"text nodes", kXPathPage, "", "//div[@class='n']/a/text()", "Ch 9"},
        {"prefix", kXPathPage, "", "@XPath://div[@class='n']/a/text()", "Ch 9"},
        {"all text", kXPathPage, "", "//a/allText()", "Ch 9 Fog"},
        {"attribute", kXPathPage, "", "//a/@href", "/c/9"},
        {"empty items kept", kXPathPage, "", "//div[@class='n']/text()", "New:\n"},
        {"negative position", kXPathPage, "", "//li[-1]/text()", "C"},
        {"negative position, second", kXPathPage, "", "//li[ -2 ]/text()", "B"},
        {"every item", kXPathPage, "", "//li/text()", "A\nB\nC"},
        {"last()", kXPathPage, "", "//li[last()]/text()", "C"},
        {"element gives its html", kXPathPage, "", "//li[1]", "<li>A</li>"},
        {"inner html", kXPathPage, "", "//a/html()", "Ch 9 <i>Fog</i>"},
        {"outer html", kXPathPage, "", "//i/outerHtml()", "<i>Fog</i>"},
        {"number", "<p>Chapter 12 of 30</p>", "", "//p/num()", "12"},
        {"count", kXPathPage, "", "@XPath:count(//li)", "3"},
        {"string function", kXPathPage, "", "@xpath:concat('#', string(//li[2]))", "#B"},
        {"or", kXPathPage, "", "//h1/text()||//li[1]/text()", "A"},
        {"and", kXPathPage, "", "//h1/text()&&//li[1]/text()&&//li[3]/text()", "A\nC"},
        {"normalize-space refused", kXPathPage, "", "@XPath:normalize-space(//a)", nullptr},
        {"not xpath", kXPathPage, "", "//li[", nullptr},
        {"no match runs the pattern on nothing", kXPathPage, "", "//h1/text()##^$##none", "none"},
        {"quoted minus stays", "<p title='-1'>x</p>", "", "//p[@title='-1']/text()", "x"},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SourcePage, JsonPath)
{
    const Case cases[] = {
        {"path", kJsonPage, "", "$.book.last.title", "Ch 40"},
        {"without $", kJsonPage, "", "book.last.no", "40"},
        {"prefix", kJsonPage, "", "@json:$.book.name", "Iron Valley"},
        {"missing", kJsonPage, "", "$.book.miss", ""},
        {"every item", kJsonPage, "", "$.vols[*].t", "V1\nV2"},
        {"from the end", kJsonPage, "", "$.vols[-1].t", "V2"},
        {"quoted key", kJsonPage, "", "$['book']['name']", "Iron Valley"},
        {"deep", kJsonPage, "", "$..title", "Ch 40"},
        {"slice", kJsonPage, "", "$.vols[0:1].t", "V1"},
        {"union", kJsonPage, "", "$.vols[1,0].t", "V2\nV1"},
        {"filter", kJsonPage, "", "$.vols[?(@.t == 'V2')].t", "V2"},
        {"template", kJsonPage, "", "Ch {$.book.last.no} of {$.book.name}", "Ch 40 of Iron Valley"},
        {"or", kJsonPage, "", "$.book.miss||$.book.name", "Iron Valley"},
        {"and", kJsonPage, "", "$.book.name&&$.book.miss&&$.vols[0].t", "Iron Valley\nV1"},
        {"object refused", kJsonPage, "", "$.book.last", nullptr},
        {"numbers and truths", R"({"a":2.5,"b":true,"c":null})", "", "$.a&&$.b&&$.c", "2.5\ntrue"},
        {"a JSON page reads any rule as a path", kJsonPage, "", "book.name", "Iron Valley"},
        {"pattern after a path", kJsonPage, "", "$.book.last.title##\\d+###$0", "Ch #40"},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SourcePage, Init)
{
    const Case cases[] = {
        {"element init", kPageA, "class.list", "tag.a.-1@text", "Ch 3 Storm"},
        {"text outside the init is gone", kPageA, "class.list", "tag.h1@text", ""},
        {"children of the new page is <html>", kPageA, "class.list", "children@tag.a.0@text", "Ch 1"},
        {"css init", kPageA, "@css:ul.list li:eq(1)", "tag.a@text", "Ch 2"},
        {"xpath init", kPageA, "//p", "tag.a@text", "Mo Lan"},
        {"init finds nothing", kPageA, "class.none", "tag.a@text", ""},
        {"init with a pattern", kPageA, "class.list##Ch 3##Ch 33", "tag.a.-1@text", "Ch 33 Storm"},
        {"json init", kJsonPage, "$.book.last", "$.title", "Ch 40"},
        {"json init of a string holding json", R"({"data":"{\"t\":\"Ch 7\"}"})", "$.data", "$.t", "Ch 7"},
        {"all in one", kAllInOnePage, ":data-no=\"(\\d+)\"><a href=\"([^\"]+)\">([^<]+)<", "$3", "Ch 40: Tide"},
        {"all in one template", kAllInOnePage, ":data-no=\"(\\d+)\"><a href=\"([^\"]+)\">([^<]+)<", "#$1 $3",
         "#40 Ch 40: Tide"},
        {"all in one pattern", kAllInOnePage, ":data-no=\"(\\d+)\"><a href=\"([^\"]+)\">([^<]+)<", "$3##:.*", "Ch 40"},
        {"all in one rules are text", kAllInOnePage, ":data-no=\"(\\d+)\"><a href=\"([^\"]+)\">([^<]+)<", "tag.a@text",
         "tag.a@text"},
        {"all in one, absent group", kAllInOnePage, ":data-no=\"(\\d+)\"", "[$7]", "[]"},
        {"all in one, chained", kAllInOnePage, ":<a[^>]*>[^<]*&&Ch (\\d+)", "$1", "40"},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SourcePage, InitThatFailsThePage)
{
    const struct
    {
        const char* name;
        const char* page;
        const char* init;
    } cases[] = {
        {"all in one finds nothing", kAllInOnePage, ":class=\"none\"(.*)"},
        {"all in one group took no part", kAllInOnePage, ":data-no=\"(\\d+)\"(x)?"},
        {"script", kPageA, "<js>1</js>"},
        {"bad selector", kPageA, "tag."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourcePage page(c.page);
        std::string error;
        EXPECT_FALSE(test::Noted(page.Init(c.init), error));
        EXPECT_FALSE(error.empty());
    }
}

// "||", "&&" and "%%" join element rules in init and in a table of contents too.
TEST(SourcePage, ElementRulesCombineInInitAndTheTableOfContents)
{
    const std::string page = "<div id=\"a\"><i>a1</i><i>a2</i></div><div id=\"b\"><i>b1</i><i>b2</i></div>"
                             "<ul><li>u1</li><li>u2</li></ul><ol><li>o1</li></ol>";
    struct Combined
    {
        const char* name;
        const char* init;
        const char* list; ///< a table's chapterList; "" reads the init's page by "tag.i@text"
        const char* result;
    };
    const Combined cases[] = {
        {"css ||: the first that picks", "@css:#none||#b", "", "b1\nb2"},
        {"css &&: all of each", "@css:#b&&#a", "", "b1\nb2\na1\na2"},
        {"xpath ||", "//div[@id='none']||//div[@id='a']", "", "a1\na2"},
        {"xpath &&", "@XPath://div[@id='a']&&//div[@id='b']", "", "a1\na2\nb1\nb2"},
        {"default syntax ||", "id.none||id.b", "", "b1\nb2"},
        {"default syntax %%: interleaved", "id.a@tag.i%%id.b@tag.i", "", "a1\nb1\na2\nb2"},
        {"a table's list &&", "", "tag.ul@tag.li&&tag.ol@tag.li", "o1"},
        {"a table's list ||", "", "@css:dl dd||ol li", "o1"},
        {"a table's list %%, reversed", "", "-tag.ul@tag.li%%tag.ol@tag.li", "u1"},
    };
    for (const Combined& row : cases) {
        SCOPED_TRACE(row.name);
        SourcePage source(page);
        std::string error;
        if (*row.list) {
            const auto toc = test::Noted(source.ReadToc(row.list, "text", ""), error);
            ASSERT_TRUE(toc) << error;
            EXPECT_EQ(toc->newest.value_or("(none)"), row.result);
            continue;
        }
        ASSERT_TRUE(test::Noted(source.Init(row.init), error)) << error;
        EXPECT_EQ(source.Evaluate("tag.i@text").value_or("?"), row.result);
    }
}

// Smaller habits of the sources' reader, each where a rule would read otherwise.
TEST(SourcePage, PatternChainsGroupsAndBareJsonKeys)
{
    struct Habit
    {
        const char* name;
        const char* page;
        const char* init;
        const char* rule;
        const char* result;
    };
    const Habit cases[] = {
        {"a chain's patterns without their blanks", "<p>第12章 雪夜</p>", ": 第(\\d+)章 && (\\d+) ", "$1", "12"},
        {"$0 is the text itself", "<p>第12章 雪夜</p>", ":第(\\d+)章 ([^<]+)", "$2-$0", "雪夜-$0"},
        {"$00 too", "<p>第12章 雪夜</p>", ":第(\\d+)章", "$00$1", "$0012"},
        {"a group past the last is nothing", "<p>第12章 雪夜</p>", ":第(\\d+)章", "[$1$9]", "[12]"},
        {"a bare key on a JSON page", "{\"data\":{\"lastChapter\":\"第9章\"}}", "", "data.lastChapter", "第9章"},
        {"a bare path into a list", "{\"data\":{\"list\":[{\"n\":\"a\"},{\"n\":\"b\"}]}}", "", "data.list[-1:].n", "b"},
    };
    for (const Habit& row : cases) {
        SCOPED_TRACE(row.name);
        SourcePage source(row.page);
        std::string error;
        ASSERT_TRUE(test::Noted(source.Init(row.init), error)) << error;
        EXPECT_EQ(test::Noted(source.Evaluate(row.rule), error).value_or("? " + error), row.result);
    }
}

TEST(SourcePage, AHostileRuleEndsWithinItsBudget)
{
    // Nested elements: each step keeps repeats, so four steps would hold n^4 elements; and a
    // pattern that backtracks without end over a long run of one letter.
    std::string nested;
    for (int i = 0; i < 2000; ++i)
        nested += "<div>x";
    nested += "<p>" + std::string(5000, 'x') + "</p>";
    SourcePage page(nested, nullptr, std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    // The tree nests 2,000 deep as a browser builds it, so XPath's and CSS's descendant
    // steps are quadratic too: they stop on the time left, turned into libxml2's steps.
    std::string templates;
    for (int i = 0; i < 1000; ++i)
        templates += "{{//div//div//div/@id}}";
    for (const std::string& rule :
         {std::string("tag.div@tag.div@tag.div@tag.div@text"), std::string("##(x+x+)+[yz]##z"),
          std::string("tag.div@tag.div@html"), std::string("//div//div//div//div/@id"),
          std::string("@css:div div div div@id"), templates}) {
        SCOPED_TRACE(rule.substr(0, 60));
        const auto ruleStarted = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_FALSE(test::Noted(page.Evaluate(rule), error));
        EXPECT_FALSE(error.empty());
        std::printf("%s: %lld ms\n", rule.substr(0, 40).c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - ruleStarted)
                                               .count()));
    }
    // A chain of patterns in init, each over what the one before found.
    {
        SourcePage chained(nested, nullptr, std::chrono::milliseconds(300));
        std::string error;
        EXPECT_FALSE(test::Noted(chained.Init(":x+&&(x+x+)+[yz]&&x"), error));
        EXPECT_EQ(error, "规则太慢");
    }
    // An index naming the same items again and again: each is kept once, and a list that
    // names every item already costs nothing more.
    std::string everyItem = "tag.div[";
    std::string everyOther = "tag.div[";
    for (int i = 0; i < 20000; ++i) {
        everyItem += "0:-1,";
        everyOther += "0:-1:2,";
    }
    std::string error;
    EXPECT_EQ(test::Noted(page.Evaluate(everyItem + "0]@id"), error).value_or("?"), "") << error;
    const auto others = test::Noted(page.Evaluate(everyOther + "0]@id"), error);
    EXPECT_TRUE(others ? *others == "" : error == "规则太慢") << error;
    const auto took = std::chrono::steady_clock::now() - started;
    std::printf("the hostile rules ended after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // Nine rules of 300 ms each at most: well within this on a busy machine, and far from
    // the minutes they would take unbounded.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(SourcePage, CancelEndsARule)
{
    std::string nested;
    for (int i = 0; i < 500; ++i)
        nested += "<div>x";
    const std::string many(200000, 'x');
    struct Cancelled
    {
        const char* name;
        const std::string& page;
        const char* rule;
    };
    const Cancelled cases[] = {
        {"element steps", nested, "tag.div@tag.div@text"},
        {"a replacement over many matches", many, "##x##y"},
    };
    for (const Cancelled& row : cases) {
        SCOPED_TRACE(row.name);
        const std::atomic<bool> cancel{true};
        SourcePage page(row.page, &cancel);
        std::string error;
        EXPECT_FALSE(test::Noted(page.Evaluate(row.rule), error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SourcePage, VariablesArePutAndGotInTheReadersOrder)
{
    struct Step
    {
        const char* rule;
        bool isInit;
        const char* result; ///< null: refused
    };
    struct Steps
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Steps cases[] = {
        {"an init that only puts, read by lastChapter",
         {{"@put:{last:\"class.list@tag.a.-1@text\"}", true, ""},
          {"@get:{last}", false, "Ch 3 Storm"},
          {"tag.h1@text", false, ""}}}, // the init picks nothing once its put is cut
        {"a field's put, read in a template",
         {{"tag.h1@text@put:{a:\"class.meta@tag.a@text\"}", false, "Iron Valley"},
          {"{{@@class.list@tag.a.-1@text}} (@get:{a})", false, "Ch 3 Storm (Mo Lan)"}}},
        {"a get of nothing in a template, trimmed", {{"Ch @get:{nope}", false, "Ch"}}},
        {"a bare value", {{"@put:{last:class.list@tag.a.-1@text}", false, ""}, {"@get:{last}", false, "Ch 3 Storm"}}},
        {"single quotes, two pairs",
         {{"tag.h1@text@put:{'x':'tag.h1@text', y:'class.meta@ownText'}", false, "Iron Valley"},
          {"@get:{x}/@get:{y}", false, "Iron Valley/By"}}},
        {"a later put replaces",
         {{"@put:{k:tag.h1@text}", false, ""}, {"@put:{k:class.meta@ownText}", false, ""}, {"@GET:{k}", false, "By"}}},
        {"a get after ## fills the replacement",
         {{"@put:{n:class.meta@ownText}", false, ""}, {"tag.h1@text##Valley##@get:{n}", false, "Iron By"}}},
        {"a bare value ends at a space: refused", {{"@put:{last:class.meta top@text}", false, nullptr}}},
        {"not JSON, not bare: refused", {{"@put:{=}", false, nullptr}}},
        {"a script in a put: refused", {{"@put:{a:\"<js>1</js>\"}", false, nullptr}}},
    };
    for (const Steps& row : cases) {
        SCOPED_TRACE(row.name);
        SourcePage page(kPageA);
        RuleVariables variables;
        page.UseVariables(&variables);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.rule);
            std::string error;
            if (step.isInit) {
                ASSERT_TRUE(test::Noted(page.Init(step.rule), error)) << error;
                continue;
            }
            const auto result = test::Noted(page.Evaluate(step.rule), error);
            if (!step.result) {
                EXPECT_FALSE(result) << *result;
                EXPECT_FALSE(error.empty());
            } else {
                ASSERT_TRUE(result) << error;
                EXPECT_EQ(*result, step.result);
            }
        }
    }
}

TEST(SourcePage, WhatAnEntryPutsStaysWithTheEntry)
{
    RuleVariables variables;
    variables.Put("k", "book");
    variables.inEntry = true;
    variables.Put("k", "entry");
    EXPECT_EQ(variables.Get("k"), "entry");
    variables.Put("empty", "");
    variables.inEntry = false;
    EXPECT_EQ(variables.Get("k"), "book");
    EXPECT_EQ(variables.Get("empty"), "") << "a stored empty value counts as missing";
}

TEST(SourcePage, OutputThatGrowsOutsideEveryBudgetEndsAsTooLarge)
{
    const auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // A page of 1 MiB of text, and a JSON page holding a MiB-long string and a short list:
    // every rule below would make at least hundreds of megabytes unbounded.
    const std::string html = "<p>" + std::string(1u << 20, 'x') + "</p>";
    const std::string json = R"({"a":")" + std::string(1u << 20, 'x') + R"(","l":[1,2,3]})";
    struct Hostile
    {
        const char* name;
        const std::string& page;
        std::string init;
        std::string rule;
    };
    const Hostile cases[] = {
        {"text&& a hundred thousand times", html, "", repeated("text&&", 100000) + "text"},
        {"a hundred thousand templates", json, "", repeated("{{$.a}}", 100000)},
        {"JSONPath pieces of a MiB each", json, "", repeated("$.a&&", 20) + "$.a"},
        {"a replacement of a hundred thousand $0", html, "", "##(?s).+##" + repeated("$0", 100000)},
        {"a plain-text fallback of a MiB a match", html, "", "##x##" + std::string(1u << 20, 'y') + "$"},
        {"an AllInOne $1 a hundred thousand times", html, ":<p>(x+)</p>", repeated("$1", 100000)},
        {"a JSONPath union of 200,000 indexes", json, "", "$.l[" + repeated("0,", 200000) + "0]"},
    };
    for (const Hostile& row : cases) {
        SCOPED_TRACE(row.name);
        SourcePage source(row.page, nullptr, std::chrono::seconds(60));
        std::string error;
        ASSERT_TRUE(test::Noted(source.Init(row.init), error)) << error;
        const auto result = test::Noted(source.Evaluate(row.rule), error);
        EXPECT_FALSE(result) << result->size() << " bytes";
        EXPECT_EQ(error, kRuleTooLarge);
    }
}

} // namespace
} // namespace qw
