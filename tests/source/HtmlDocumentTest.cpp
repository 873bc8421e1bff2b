/*
 * Parses pages with HtmlDocument and checks the shape of the tree with XPath, then the text,
 * attributes and markup read from its nodes. BrowserBuilt tells which of two tree builders handled
 * a page, and the tests check it so that a result is tied to the right one. The helpers work on
 * libxml2 nodes that belong to the document, so it has to stay alive while they are used.
 * Malformed and very large input is part of the cases, since parsing must always give a tree.
 */
#include "source/HtmlDocument.h"

#include <gtest/gtest.h>

#include <libxml/xpath.h>

#include <string>

namespace qw {
namespace {

// The first element of that name, in document order.
xmlNodePtr First(xmlNodePtr node, const char* name)
{
    // Tests a node, then its children, then its next sibling, which is document order. A node
    // without children passes null down, and the loop ends at once.
    for (; node; node = node->next) {
        // The type is checked first because libxml2 gives text nodes a name too. The comparison
        // minds letter case, so callers pass lower case names.
        if (node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == name)
            return node;
        if (xmlNodePtr inside = First(node->children, name))
            return inside;
    }
    return nullptr;
}

// The expression's value over the whole tree, as a string (a number or a node's text).
std::string XPathString(const HtmlDocument& document, const char* expression)
{
    // The cast holds just because Root() is the document node itself and not the html element;
    // with an element the context would read the wrong structure.
    xmlXPathContextPtr context = xmlXPathNewContext(reinterpret_cast<xmlDocPtr>(document.Root()));
    // Null when the expression cannot be evaluated; the text then stays "(no result)", which no
    // successful row expects.
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context);
    std::string text = "(no result)";
    if (found) {
        xmlChar* value = xmlXPathCastToString(found);
        // Copies the characters, because the buffer from libxml2 is released on the next line.
        text = reinterpret_cast<const char*>(value);
        xmlFree(value);
        xmlXPathFreeObject(found);
    }
    xmlXPathFreeContext(context);
    return text;
}

// The divs are never closed, so the parser has to hold all of them open down to the inner text.
std::string Nested(int depth, const std::string& inside)
{
    std::string page;
    for (int i = 0; i < depth; ++i)
        page += "<div>";
    return page + inside;
}

TEST(HtmlDocument, TheTreeIsTheOneABrowserBuilds)
{
    struct Case
    {
        const char* name;
        std::string page;
        const char* expression;
        const char* value;
    };
    // Most expressions join a count and a text so that one string checks both: "3c" is three
    // children of the dl, the second dd holding "c". "2|3" shows the i element split in two, one
    // part inside the b and one reopened after it. The last row counts 1000 div ancestors above
    // the span, so no level was dropped.
    const Case cases[] = {
        {"implied tbody", "<table><tr><td>1</td></tr></table>", "string(/html/body/table/tbody/tr/td)", "1"},
        {"head and body implied", "<title>t</title>x", "concat(/html/head/title, /html/body)", "tx"},
        {"dd closed by the next dd", "<dl><dt>a<dd>b<dd>c</dl>", "concat(count(//dl/*), //dl/dd[2])", "3c"},
        {"dt closed by a dd", "<dl><dt>a<dd>b</dl>", "count(//dt/dd)", "0"},
        {"li closed by the next li", "<ul><li>a<li>b</ul>", "concat(count(//ul/li), //ul/li[2])", "2b"},
        {"p closed by a div", "<p>a<div>b</div>", "concat(count(//p/div), /html/body/div)", "0b"},
        {"p closed by the next p", "<p>a<p>b", "count(/html/body/p)", "2"},
        {"a stray </p> makes an empty p", "<div></p></div>", "count(//div/p)", "1"},
        {"formatting misnested", "<b>1<i>2</b>3</i>", "concat(/html/body/b/i, '|', /html/body/i)", "2|3"},
        {"a link inside a link", "<a href=1>x<a href=2>y</a>", "concat(count(/html/body/a), /html/body/a[2])", "2y"},
        {"an option closed by the next", "<select><option>a<option>b</select>", "count(//select/option)", "2"},
        {"table text fostered out", "<table>x<tr><td>1</table>", "concat(/html/body/text(), count(//tbody))", "x1"},
        {"entities by the HTML table", "<p>&hellip;&notin;&amp;&#x4E00;&copy</p>", "string(//p)",
         "\u2026\u2209&\u4E00\u00A9"},
        {"unknown tags in lower case", "<MyTag Data-X=\"1\">v</MyTag>", "concat(//mytag/@data-x, //mytag)", "1v"},
        {"nesting past 256 kept", Nested(1000, "<span>deep</span>"), "concat(count(//span/ancestor::div), //span)",
         "1000deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlDocument document = HtmlDocument::Parse(c.page);
        // Without this a row could pass on the other builder's tree and prove nothing about this
        // one.
        EXPECT_TRUE(document.BrowserBuilt());
        EXPECT_EQ(XPathString(document, c.expression), c.value);
    }
}

// The browser's construction walks the open elements for most tags, and compares a tag's
// attributes with each other: a page shaped to make that quadratic gets libxml2's linear tree.
TEST(HtmlDocument, APageTooCostlyForTheBrowsersTreeStillParses)
{
    // Gives one tag 20,000 attributes with different names, so that looking for duplicates finds
    // none and has to go through them all.
    std::string attributes = "<p";
    for (int i = 0; i < 20000; ++i)
        attributes += " a" + std::to_string(i) + "=1";
    attributes += ">x</p>";
    struct Case
    {
        const char* name;
        std::string page;
        bool browserBuilt;
    };
    // The same 200,000 div tags decide differently by where they stand: open in the page they are
    // too costly, in a script or a comment they are mere text. The last row has 50,000 divs, but
    // each closes before the next opens, so the depth stays at one.
    const Case cases[] = {
        {"200,000 nested divs", Nested(200000, "x"), false},
        {"a tag of 20,000 attributes", attributes, false},
        {"nesting in a script counts for nothing", "<script>" + Nested(200000, "") + "</script>", true},
        {"nesting in a comment counts for nothing", "<!--" + Nested(200000, "") + "-->", true},
        {"closed divs are not nested",
         [] {
             std::string page;
             for (int i = 0; i < 50000; ++i)
                 page += "<div>x</div>";
             return page;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlDocument document = HtmlDocument::Parse(c.page);
        EXPECT_EQ(document.BrowserBuilt(), c.browserBuilt);
        // An evaluation that succeeds gives at least an empty string, so this asks that either
        // kind of tree can be queried.
        EXPECT_NE(XPathString(document, "string(//body)"), "(no result)");
    }
}

TEST(HtmlDocument, TheTextsOfAnElement)
{
    struct Case
    {
        const char* name;
        std::string page;
        const char* element;
        // Three views of one element: the text with its descendants, the text directly in it, and
        // its direct text nodes with one line for each.
        std::string text;
        std::string ownText;
        std::string textNodes;
    };
    // In the first row two no-break spaces become one blank, the br counts as a blank, and the
    // trailing blanks go. The title keeps its double blank as text but not in the text node view.
    // The literal with the zero width space is cut into pieces because "b" and "c" are hex digits
    // and would be taken into the escape before them.
    const Case cases[] = {
        {"no-break spaces, a <br> and trailing blanks", "<p class=\"s\">New:&nbsp;&nbsp;<b>Ch&nbsp;7</b><br>Rain  </p>",
         "p", "New: Ch 7 Rain", "New: Rain", "New:\nRain"},
        {"block edges separate words", "<div><p>One</p><p>Two</p>Three</div>", "div", "One Two Three", "Three",
         "Three"},
        {"inline edges do not", "<p>Ch<b>apter</b> 8</p>", "p", "Chapter 8", "Ch 8", "Ch\n8"},
        {"zero width space and soft hyphen vanish",
         "<p>a\xE2\x80\x8B"
         "b\xC2\xAD"
         "c</p>",
         "p", "abc", "abc", "abc"},
        {"line breaks inside a text node", "<p>\n  Ch 9\n</p>", "p", "Ch 9", "Ch 9", "Ch 9"},
        {"a title keeps its text", "<title>A  B</title>", "title", "A  B", "A  B", "A B"},
        {"script and style are no text", "<div>a<script>var x;</script><style>p{}</style>b</div>", "div", "ab", "ab",
         "a\nb"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const HtmlDocument document = HtmlDocument::Parse(row.page);
        const xmlNodePtr element = First(document.Root(), row.element);
        // The functions below are given this node directly, so the test stops here if the page has
        // no such element.
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(ElementText(element), row.text);
        EXPECT_EQ(OwnText(element), row.ownText);
        EXPECT_EQ(TextNodes(element), row.textNodes);
    }
}

TEST(HtmlDocument, AttributesAndHtml)
{
    const HtmlDocument document =
        HtmlDocument::Parse("<a HREF=\"/c/8\" title=\"&nbsp;Ch 8 \" data-x=\"a&amp;b\">x<i>y</i></a>");
    const xmlNodePtr link = First(document.Root(), "a");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(AttributeText(link, "href"), "/c/8") << "letter case ignored";
    // The literal is split after the escape, since the "C" of "Ch" would be read as another hex
    // digit.
    EXPECT_EQ(AttributeText(link, "Title"), "\xC2\xA0"
                                            "Ch 8 ")
        << "not trimmed, the no-break space kept";
    EXPECT_EQ(AttributeText(link, "data-x"), "a&b");
    // A missing attribute reads as an empty string.
    EXPECT_EQ(AttributeText(link, "alt"), "");
    EXPECT_EQ(OuterHtml(First(link, "i")), "<i>y</i>");
}

TEST(HtmlDocument, AnythingParsesToATree)
{
    // The length of 9 is given so that the string runs on past its zero byte; without it the page
    // would end after six characters.
    for (const std::string& page : {std::string(), std::string("not html at all"), std::string("<<<>>>\0<a", 9),
                                    std::string(100000, '<'), std::string("<div>") + std::string(5000, 'x')}) {
        const HtmlDocument document = HtmlDocument::Parse(page);
        EXPECT_NE(document.Root(), nullptr);
        (void)ElementText(document.Root());
    }
    const HtmlDocument broken = HtmlDocument::Parse("<ul><li>a<li>b</ul><p>c");
    // The two items are blocks, so a blank separates them, and the "c" after the list is not part
    // of it.
    EXPECT_EQ(ElementText(First(broken.Root(), "ul")), "a b") << "an unclosed item ends at the next";
}

} // namespace
} // namespace qw
