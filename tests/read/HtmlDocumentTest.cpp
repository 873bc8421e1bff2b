/*
 * Pins down what is read from a parsed page, be it well formed, oddly spaced or broken. The tests
 * parse a string, take a node from the libxml2 tree under Root() and compare the texts, attributes
 * or HTML read from it. The document stays in scope while its nodes are in use.
 */
#include "read/HtmlDocument.h"

#include <gtest/gtest.h>

#include <libxml/xpath.h>

#include <string>

namespace qw {
namespace {

// The first element of that name, in document order.
xmlNodePtr First(xmlNodePtr node, const char* name)
{
    // A node is tested before its children, and its children before its next sibling, which gives
    // document order. A null node skips the loop, so an element without children needs no check of
    // its own. Siblings of the starting node are searched too.
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(node->name)) == name)
            return node;
        if (xmlNodePtr inside = First(node->children, name))
            return inside;
    }
    return nullptr;
}

TEST(HtmlDocument, TheTextsOfAnElement)
{
    struct Case
    {
        const char* name;
        std::string page;
        const char* element;
        std::string text;
        std::string ownText;
        std::string textNodes;
    };
    // In the first row the two no-break spaces shrink to one blank, the <br> becomes a blank and
    // the trailing blanks go. ownText leaves out the <b>, and textNodes puts the element's own
    // text nodes on separate lines. The zero width literal is split because b and c are hex digits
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
    // The literal is split after \xA0 because the C of "Ch" is a hex digit and would lengthen the
    // escape.
    EXPECT_EQ(AttributeText(link, "Title"), "\xC2\xA0"
                                            "Ch 8 ")
        << "not trimmed, the no-break space kept";
    EXPECT_EQ(AttributeText(link, "data-x"), "a&b");
    EXPECT_EQ(AttributeText(link, "alt"), "");
    EXPECT_EQ(OuterHtml(First(link, "i")), "<i>y</i>");
}

TEST(HtmlDocument, AnythingParsesToATree)
{
    // The length 9 keeps the zero byte and the "<a" behind it; without it the string would end
    // after six characters.
    for (const std::string& page : {std::string(), std::string("not html at all"), std::string("<<<>>>\0<a", 9),
                                    std::string(100000, '<'), std::string("<div>") + std::string(5000, 'x')}) {
        const HtmlDocument document = HtmlDocument::Parse(page);
        EXPECT_NE(document.Root(), nullptr);
        (void)ElementText(document.Root());
    }
    const HtmlDocument broken = HtmlDocument::Parse("<ul><li>a<li>b</ul><p>c");
    EXPECT_EQ(ElementText(First(broken.Root(), "ul")), "a b") << "an unclosed item ends at the next";
}

} // namespace
} // namespace qw
