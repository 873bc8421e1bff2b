/*
 * Parses a page's HTML with libxml2 and turns nodes of the tree back into strings. The text
 * functions pass node content through AppendNormalised, which looks at the end of the string built
 * so far before adding a space, so runs of blanks collapse across node borders as well; Trimmed
 * then cuts both ends. AttributeText and OuterHtml bypass that path and keep blanks as the tree
 * has them. Nodes belong to the document they were parsed into and must not be used after it is
 * gone.
 */
#include "read/HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qw {
namespace {

// ASCII only: 'A' (65) becomes 'a' (97), while the bytes of multibyte UTF-8 characters pass
// unchanged.
char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// A tag or attribute name against `name`, letter case ignored.
bool NameIs(const xmlChar* own, std::string_view name)
{
    const std::string_view text = own ? reinterpret_cast<const char*>(own) : "";
    return text.size() == name.size() &&
           std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) { return Folded(a) == Folded(b); });
}

bool NameIs(xmlNodePtr node, std::string_view name)
{
    return node && NameIs(node->name, name);
}

// The elements whose edges separate words, as the sources' HTML library counts them.
bool IsBlock(xmlNodePtr node)
{
    static constexpr std::array kBlocks = {
        "address", "article", "aside", "blockquote", "body",       "center", "dd",      "details", "dialog",   "dir",
        "div",     "dl",      "dt",    "fieldset",   "figcaption", "figure", "footer",  "form",    "h1",       "h2",
        "h3",      "h4",      "h5",    "h6",         "header",     "hgroup", "hr",      "html",    "legend",   "li",
        "main",    "menu",    "nav",   "ol",         "p",          "pre",    "section", "summary", "table",    "tbody",
        "td",      "tfoot",   "th",    "thead",      "tr",         "ul",     "title",   "option",  "noscript",
    };
    return node->type == XML_ELEMENT_NODE &&
           std::any_of(kBlocks.begin(), kBlocks.end(), [&](const char* block) { return NameIs(node, block); });
}

bool KeepsItsText(xmlNodePtr node)
{
    return NameIs(node, "pre") || NameIs(node, "textarea") || NameIs(node, "title");
}

// Empty text counts as ending in a blank, which keeps a space from being put at the front. Only '
// ' counts, so a line break kept by raw text does not.
bool EndsBlank(const std::string& text)
{
    return text.empty() || text.back() == ' ';
}

// Appends `utf8` with its blanks made single spaces (a no-break space is one, and a zero
// width space and a soft hyphen are nothing), or as it is when `raw`.
void AppendNormalised(std::string& out, std::string_view utf8, bool raw)
{
    // For "a", space, line break, no-break space, "b" the first blank adds one space, the next two
    // find it there, and the result is "a b". A multibyte sequence cut off at the end matches none
    // of the cases below and is copied byte by byte.
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[at]);
        std::size_t length = 1;
        bool blank = false;
        bool gone = false;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = true;
        } else if (utf8.substr(at, 2) == "\xC2\xA0") {
            blank = true;
            length = 2;
        } else if (utf8.substr(at, 2) == "\xC2\xAD") {
            gone = true;
            length = 2;
        } else if (utf8.substr(at, 3) == "\xE2\x80\x8B") {
            gone = true;
            length = 3;
        }
        // Raw text still loses the characters marked gone; only its blanks are kept as written.
        if (raw && !gone) {
            out.append(utf8.substr(at, length));
        } else if (blank) {
            if (!EndsBlank(out))
                out += ' ';
        } else if (!gone) {
            out.append(utf8.substr(at, length));
        }
        at += length;
    }
}

std::string_view ContentOf(xmlNodePtr node)
{
    return node->content ? reinterpret_cast<const char*>(node->content) : "";
}

// Walks the subtree in document order, all levels appending to the same `out`. Block edges add a
// space and inline ones do not: "<p>a</p><p>b</p>" gives "a b " before trimming, but "x<b>y</b>"
// gives "xy".
void CollectText(xmlNodePtr node, std::string& out, bool raw)
{
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            AppendNormalised(out, ContentOf(child), raw);
        } else if (child->type == XML_ELEMENT_NODE) {
            const bool block = IsBlock(child) || NameIs(child, "br");
            if (block && !EndsBlank(out))
                out += ' ';
            // Once raw, everything deeper stays raw. The script and style test is made on
            // children, so a script element passed in as the starting node still yields its own
            // text.
            if (!NameIs(child, "script") && !NameIs(child, "style"))
                CollectText(child, out, raw || KeepsItsText(child));
            if (block && !EndsBlank(out))
                out += ' ';
        }
    }
}

std::string Trimmed(std::string text)
{
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // be cut as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // In text that is all blank `first` is the end and `last` the beginning, hence the comparison
    // before the range is copied.
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

HtmlDocument HtmlDocument::Parse(std::string_view utf8)
{
    // libxml2 takes the length as an int, so a longer page is cut at 2^31 - 1 bytes.
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), 0x7FFFFFFF));
    xmlDoc* doc = htmlReadMemory(utf8.data(), size, nullptr, "UTF-8",
                                 HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                     HTML_PARSE_COMPACT | HTML_PARSE_NODEFDTD);
    // When libxml2 gives no tree, an empty document stands in, and lookups over it find nothing.
    if (!doc)
        doc = htmlNewDocNoDtD(nullptr, nullptr);
    return HtmlDocument(doc);
}

xmlNodePtr HtmlDocument::Root() const
{
    // The document struct begins with the same fields as a node, so its children can be walked
    // through this pointer. `content` and `properties` are not among those fields and must not be
    // read from it.
    return reinterpret_cast<xmlNodePtr>(m_doc.get());
}

std::string ElementText(xmlNodePtr element)
{
    std::string out;
    // The element's own name decides the starting mode; a "pre" further up the tree is not
    // consulted.
    if (element)
        CollectText(element, out, KeepsItsText(element));
    return Trimmed(std::move(out));
}

// Takes only direct text children. A "br" becomes a space, but other child elements leave no gap:
// "a<b>x</b>c" gives "ac".
std::string OwnText(xmlNodePtr element)
{
    std::string out;
    for (xmlNodePtr child = element ? element->children : nullptr; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            AppendNormalised(out, ContentOf(child), KeepsItsText(element));
        else if (NameIs(child, "br") && !EndsBlank(out))
            out += ' ';
    }
    return Trimmed(std::move(out));
}

std::string TextNodes(xmlNodePtr element)
{
    std::string joined;
    for (xmlNodePtr child = element ? element->children : nullptr; child; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE)
            continue;
        // NodeText turns line breaks inside a node into spaces, so each '\n' in the result
        // separates two nodes: "a<br>b" gives "a\nb". Nodes that hold only blanks add no empty
        // line.
        std::string text = NodeText(child);
        if (text.empty())
            continue;
        if (!joined.empty())
            joined += '\n';
        joined += text;
    }
    return joined;
}

std::string NodeText(xmlNodePtr textNode)
{
    std::string text;
    AppendNormalised(text, ContentOf(textNode), false);
    return Trimmed(std::move(text));
}

// The first attribute of that name counts. A missing attribute, one without a value and an empty
// one all give "".
std::string AttributeText(xmlNodePtr element, std::string_view name)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return {};
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        if (!NameIs(attribute->name, name))
            continue;
        // The string is allocated for the caller, so it is copied and then released with libxml2's
        // own xmlFree.
        xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    return {};
}

std::string OuterHtml(xmlNodePtr element)
{
    if (!element)
        return {};
    // Written as it stands, without the line breaks libxml2 would add between elements.
    xmlOutputBufferPtr output = xmlAllocOutputBuffer(nullptr);
    if (!output)
        return {};
    htmlNodeDumpFormatOutput(output, element->doc, element, "UTF-8", 0);
    xmlOutputBufferFlush(output);
    // Converted bytes collect in `conv` when the output has an encoder, otherwise in `buffer`.
    // Either one is freed by the close below, so the text is copied first.
    const xmlBufPtr buffer = output->conv ? output->conv : output->buffer;
    std::string html(reinterpret_cast<const char*>(xmlBufContent(buffer)), xmlBufUse(buffer));
    xmlOutputBufferClose(output);
    return html;
}

} // namespace qw
