#pragma once
// A book page parsed into a tree once, for the book sources' rules to walk, and the texts the
// rules take from an element, as the sources expect them. The tree is the one a browser builds
// (gumbo's HTML5 tree construction: an implied <tbody>, a <p> or <li> closed by the next one,
// no cut in deep nesting), held as a libxml2 document so that XPath and the selectors walk it.
// A page whose shape would make that construction slow gets libxml2's own HTML tree instead.

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qw {

class HtmlDocument
{
public:
    /// The page (UTF-8) parsed. Never fails: a page that is no HTML at all is an empty tree.
    /// `address`, where the page came from, is what its links resolve against (its first
    /// <base href> when it has one).
    static HtmlDocument Parse(std::string_view utf8, std::string_view address = {});

    /// Whether the tree is the browser's (false: the page was too costly to build it for).
    bool BrowserBuilt() const;

    /// How many pages this process has parsed: what a read saved by not parsing shows in.
    static std::uint64_t TreesBuilt();

    /// The node above <html>: what a rule starts from.
    xmlNodePtr Root() const;

private:
    struct Free
    {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    HtmlDocument(xmlDoc* doc, bool browserBuilt) : m_doc(doc), m_browserBuilt(browserBuilt) {}
    std::unique_ptr<xmlDoc, Free> m_doc;
    bool m_browserBuilt = false;
};

/// An element's text as the sources' `text` gives it: every run of blanks (space, tab, line
/// breaks, form feed, no-break space) one space, U+200B and U+00AD gone, a space at the
/// edges of block elements and at <br> unless one is there, the ends trimmed; under <pre>,
/// <textarea> and <title> the text as it is.
std::string ElementText(xmlNodePtr element);
/// Only the element's own text nodes (and a child <br> as a space), as `ownText` gives it.
std::string OwnText(xmlNodePtr element);
/// Each own text node on its own line, blanks made one space and trimmed, empty ones left
/// out, as `textNodes` gives it.
std::string TextNodes(xmlNodePtr element);
/// One text node's text, its blanks made one space and trimmed (empty when it holds none).
std::string NodeText(xmlNodePtr textNode);
/// The value of the attribute of that name, letter case ignored; "" when there is none.
std::string AttributeText(xmlNodePtr element, std::string_view name);
/// The attribute's value as an absolute address ("abs:href"): resolved against the page's
/// address; "" when it is empty, or relative on a page whose address is not known.
std::string AbsoluteAttributeText(xmlNodePtr element, std::string_view name);
/// The element as HTML, itself and all it holds.
std::string OuterHtml(xmlNodePtr element);

} // namespace qw
