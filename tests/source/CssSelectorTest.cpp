/*
 * Drives CSS selectors in two ways: straight through CssToXPath, whose result is either XPath text
 * or a reason, and through SourcePage::Evaluate, where a rule starts with "@css:" and its last "@"
 * part says what to take from the elements found. Tables of cases feed each test. Evaluate's
 * results pass through test::Noted together with an error string, which the assertions print or
 * search. A page is built anew for each table row, so no row depends on the one before.
 */
#include "source/CssSelector.h"
#include "NotedReason.h"

#include "source/SourcePage.h"

#include <gtest/gtest.h>

#include <string>

namespace qw {
namespace {

// Appends the piece the given number of times; zero or a negative count gives an empty string.
std::string Repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(CssSelector, ACraftedSelectorIsRefusedNotFollowed)
{
    struct Case
    {
        const char* name;
        std::string selector;
        const char* reason; ///< in the error; "" when the selector is read
    };
    // The first row sits on the limit: 31 ":not(" wrappers and the "p" inside them make 32 levels,
    // which is still read. The last row has no nesting at all, but twelve bytes repeated 200,000
    // times make 2.4 million, so it has to be stopped by a limit on size instead of depth.
    const Case cases[] = {
        {"nested 32 deep", Repeated(":not(", 31) + "p" + Repeated(")", 31), ""},
        {"nested 100,000 deep", Repeated(":not(", 100000) + "p" + Repeated(")", 100000), "nested more than 32 deep"},
        {":has nested 100,000 deep", Repeated("a:has(", 100000) + "p" + Repeated(")", 100000),
         "nested more than 32 deep"},
        {"a list of 200,000 selectors", Repeated("a[title~=x],", 200000) + "a", "bytes as XPath"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const RuleResult<std::string> xpath = CssToXPath(row.selector);
        // The reason is read before the outcome is known, so Reason() has to be callable on a
        // success as well.
        const std::string& error = xpath.Reason();
        // Looks at the first character: an empty reason marks the row whose selector must be
        // accepted.
        if (*row.reason == '\0') {
            EXPECT_TRUE(xpath) << error;
        } else {
            EXPECT_FALSE(xpath);
            EXPECT_NE(error.find(row.reason), std::string::npos) << error.substr(0, 400);
            // The shortest refused selector here is 600,001 bytes (100,000 times five, the "p",
            // and 100,000 closing brackets), so an error below 400 bytes cannot hold it whole.
            EXPECT_LT(error.size(), 400u) << "the selector is not repeated whole";
        }
    }
    // Through a source's rule: the row says why.
    SourcePage page("<p>x</p>");
    // Receives the reason through test::Noted, since the rule's result is handed straight to it
    // and not kept.
    std::string error;
    EXPECT_FALSE(
        test::Noted(page.Evaluate("@css:" + Repeated(":not(", 100000) + "p" + Repeated(")", 100000) + "@text"), error));
    EXPECT_NE(error.find("nested"), std::string::npos) << error.substr(0, 400);
}

// Each selector as the sources' HTML library reads it, over one small page.
TEST(CssSelector, TheSourcesLibrarysSelectors)
{
    // Small differences in this page decide the rows: the third item has the title "vip" and a
    // second child, the second paragraph is empty and the third holds just a comment, and a script
    // follows the paragraphs as the last child of the div.
    const std::string page = "<html><body><div id=\"toc\" data-book=\"9\" data-x=\"1\">"
                             "<h2>目录</h2><ul class=\"list\">"
                             "<li><a href=\"/b/1.html\" title=\"ch-001\">第1章 起程</a></li>"
                             "<li><a href=\"/b/2.html\" title=\"ch-002\">第2章 山路</a></li>"
                             "<li><a href=\"/b/3.html\" title=\"vip\">第3章 渡口</a><em>VIP</em></li>"
                             "<li><a href=\"/b/4.html\" title=\"ch-004\">第4章 雪夜</a></li>"
                             "<li><a href=\"/b/5.html\" title=\"ch-005\">第5章 归来</a></li>"
                             "</ul><p><span>only</span></p><p></p><p><!-- a note --></p>"
                             "<script>var bookId = 9; var last = '第5章';</script></div></body></html>";
    struct Case
    {
        const char* name;
        const char* rule;
        // Several matches are joined by line breaks in document order. An empty string means the
        // rule was read but gave no text, which is not the same as a refusal.
        const char* result;
    };
    // Positions count from 1 and n from 0: over five items 3n+2 gives 2 and 5, while -n+2 gives 2
    // and 1, listed in document order. The "of-type" rows count just the paragraphs among the
    // children of #toc, so the second from the end is the empty one even though a script comes
    // last. The "!=" row also returns the em, which has no title to compare.
    const Case cases[] = {
        {"[attr~=regex] finds a pattern", "@css:a[title~=^ch-00[24]$]@text", "第2章 山路\n第4章 雪夜"},
        {"[attr~=regex] keeps letter case", "@css:a[title~=CH]@text", ""},
        {"[attr!=v] also picks an element without it", "@css:li > *[title!=vip]@text",
         "第1章 起程\n第2章 山路\nVIP\n第4章 雪夜\n第5章 归来"},
        {"[^prefix] by the start of a name", "@css:div[^data-]@id", "toc"},
        {":matches over the text", "@css:li:matches(第[45]章)@text", "第4章 雪夜\n第5章 归来"},
        {":matches sees the text of children", "@css:li:matches(渡口VIP)@text", "第3章 渡口VIP"},
        {":matches reads inline elements without a blank", "@css:li:matches(渡口\\sVIP)@text", ""},
        {":matchesOwn only its own text", "@css:ul:matchesOwn(章)@class", ""},
        {":containsData in a script", "@css:script:containsData(bookid)@html",
         "<script>var bookId = 9; var last = '第5章';</script>"},
        {":containsData in a comment", "@css:p:containsData(note)@html", "<p><!-- a note --></p>"},
        {":nth-child(odd)", "@css:li:nth-child(odd) a@text", "第1章 起程\n第3章 渡口\n第5章 归来"},
        {":nth-child(even)", "@css:li:nth-child(even) a@text", "第2章 山路\n第4章 雪夜"},
        {":nth-child(-n+2)", "@css:li:nth-child(-n+2) a@text", "第1章 起程\n第2章 山路"},
        {":nth-child(3n+2)", "@css:li:nth-child(3n+2) a@text", "第2章 山路\n第5章 归来"},
        {":nth-child(4)", "@css:li:nth-child(4) a@text", "第4章 雪夜"},
        {":nth-last-child(1)", "@css:li:nth-last-child(1) a@text", "第5章 归来"},
        {":nth-last-child(-n+2)", "@css:li:nth-last-child(-n+2) a@text", "第4章 雪夜\n第5章 归来"},
        {":nth-of-type counts its own type", "@css:li > em:nth-of-type(1)@text", "VIP"},
        {":first-of-type", "@css:div > p:first-of-type span@text", "only"},
        {":last-of-type", "@css:#toc > p:last-of-type@html", "<p><!-- a note --></p>"},
        {":nth-last-of-type(2)", "@css:#toc > p:nth-last-of-type(2)@html", "<p></p>"},
        {":only-child", "@css:p > span:only-child@text", "only"},
        {":only-child not with a sibling", "@css:li > a:only-child@text",
         "第1章 起程\n第2章 山路\n第4章 雪夜\n第5章 归来"},
        {":empty ignores comments", "@css:#toc > p:empty@html", "<p></p>\n<p><!-- a note --></p>"},
        {":root is the html element", "@css::root > body > div@id", "toc"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SourcePage source(page);
        std::string error;
        const auto found = test::Noted(source.Evaluate(row.rule), error);
        // Ends the whole test on a failure, because the next line reads the value and a refused
        // rule has none.
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(*found, row.result);
    }
    // What the library would refuse is refused, with the reason.
    for (const char* rule : {"@css:a[title~=(]@text", "@css:li:matches([)@text", "@css::first-of-type@text",
                             "@css:li:nth-child(n+)@text"}) {
        // Each of these rules is malformed: a regex group or class left open, a pseudo-class with
        // nothing before it, and "n+" without its number.
        SCOPED_TRACE(rule);
        SourcePage source(page);
        std::string error;
        EXPECT_FALSE(test::Noted(source.Evaluate(rule), error));
        // A refusal has to explain itself; a bare failure would look much like a selector that
        // finds nothing.
        EXPECT_FALSE(error.empty());
    }
}

// "abs:" makes an attribute an absolute address, as the sources' library does.
TEST(CssSelector, AbsAttributesResolveAgainstThePage)
{
    struct Case
    {
        const char* name;
        const char* page;
        // Empty for a page without a known address.
        const char* address;
        const char* rule;
        const char* result;
    };
    // In the first row "../" climbs from /b/9/ to /b/, giving /b/1.html. In the third the base
    // "/list/" is itself resolved against the page's address first, and the link then against
    // that, giving /list/1.html.
    const Case cases[] = {
        {"against the page", "<a href=\"../1.html\">x</a>", "https://read.example.org/b/9/", "@css:a@abs:href",
         "https://read.example.org/b/1.html"},
        {"the default syntax too", "<a href=\"1.html\">x</a>", "https://read.example.org/b/9/", "tag.a.0@abs:href",
         "https://read.example.org/b/9/1.html"},
        {"against the page's base", "<head><base href=\"/list/\"></head><a href=\"1.html\">x</a>",
         "https://read.example.org/b/9/", "@css:a@abs:href", "https://read.example.org/list/1.html"},
        {"an absolute one as it is", "<a href=\"https://m.example.org/1\">x</a>", "", "@css:a@abs:href",
         "https://m.example.org/1"},
        {"a relative one without an address is nothing", "<a href=\"1.html\">x</a>", "", "@css:a@abs:href", ""},
        {"no attribute is nothing", "<a>x</a>", "https://read.example.org/", "@css:a@abs:href", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SourcePage source(row.page);
        // Has to come before Evaluate: the page was built from its HTML alone, and "abs:" needs an
        // address to resolve against.
        source.SetAddress(row.address);
        std::string error;
        const auto found = test::Noted(source.Evaluate(row.rule), error);
        // The two rows that expect nothing pass here too, since a missing attribute or address is
        // a success with empty text and not an error.
        ASSERT_TRUE(found) << error;
        EXPECT_EQ(*found, row.result);
    }
}

} // namespace
} // namespace qw
