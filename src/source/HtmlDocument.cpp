#include "source/HtmlDocument.h"

#include <QString>
#include <QUrl>

#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace qw {
namespace {

std::atomic<std::uint64_t> g_treesBuilt{0};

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

bool EndsBlank(const std::string& text)
{
    return text.empty() || text.back() == ' ';
}

// Appends `utf8` with its blanks made single spaces (a no-break space is one, and a zero
// width space and a soft hyphen are nothing), or as it is when `raw`.
void AppendNormalised(std::string& out, std::string_view utf8, bool raw)
{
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

void CollectText(xmlNodePtr node, std::string& out, bool raw)
{
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            AppendNormalised(out, ContentOf(child), raw);
        } else if (child->type == XML_ELEMENT_NODE) {
            const bool block = IsBlock(child) || NameIs(child, "br");
            if (block && !EndsBlank(out))
                out += ' ';
            if (!NameIs(child, "script") && !NameIs(child, "style"))
                CollectText(child, out, raw || KeepsItsText(child));
            if (block && !EndsBlank(out))
                out += ' ';
        }
    }
}

std::string Trimmed(std::string text)
{
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// The HTML5 tree construction walks the stack of open elements for most tags it meets, and
// gumbo checks each attribute of a tag against the ones before it: fine for any real page,
// quadratic for a crafted one (100,000 nested <div> take a quarter of a minute). One linear
// look bounds that work first: the tags outside scripts, styles and comments, each start tag
// open until an end tag of its own name (an upper bound of the nesting, as nothing else is
// taken to close it), the tags times the deepest nesting, plus each tag's attributes squared.
// Past the bound the page gets libxml2's tree, built in linear time.
constexpr double kMaxTreeWork = 1e8;

bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a tag (its name in lower case) never holds anything.
bool IsVoidTag(std::string_view folded)
{
    static constexpr std::array<std::string_view, 14> kVoid = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), folded) != kVoid.end();
}

// Finds `closing` (lower case) from `at`, letter case ignored; npos when it is not there.
std::size_t FindFolded(std::string_view text, std::string_view closing, std::size_t at)
{
    for (; at + closing.size() <= text.size(); ++at) {
        at = text.find('<', at);
        if (at == std::string_view::npos || at + closing.size() > text.size())
            return std::string_view::npos;
        if (std::equal(closing.begin(), closing.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char a, char b) { return a == Folded(b); }))
            return at;
    }
    return std::string_view::npos;
}

bool BrowserTreeAffordable(std::string_view page)
{
    double tags = 0;
    double attributeWork = 0;
    double depth = 0;
    double deepest = 0;
    std::unordered_map<std::string, double> open; // start tags by name not yet ended
    std::string folded;
    std::size_t at = 0;
    while ((at = page.find('<', at)) != std::string_view::npos) {
        ++at;
        if (page.substr(at, 3) == "!--") {
            const std::size_t end = page.find("-->", at + 3);
            at = end == std::string_view::npos ? page.size() : end + 3;
            continue;
        }
        const bool closing = at < page.size() && page[at] == '/';
        if (closing)
            ++at;
        if (at >= page.size() || !IsNameStart(page[at]))
            continue;
        const std::size_t nameStart = at;
        while (at < page.size() && !std::strchr(" \t\r\n\f/>", page[at]))
            ++at;
        const std::string_view name = page.substr(nameStart, at - nameStart);
        folded.assign(name.begin(), name.end());
        std::transform(folded.begin(), folded.end(), folded.begin(), Folded);
        // The attributes: each blank run outside quotes before the tag's end may start one.
        double attributes = 0;
        char quote = 0;
        bool blank = false;
        bool selfClosing = false;
        for (; at < page.size(); ++at) {
            const char c = page[at];
            if (quote) {
                quote = c == quote ? 0 : quote;
                continue;
            }
            if (c == '>')
                break;
            if (c == '"' || c == '\'')
                quote = c;
            const bool isBlank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (blank && !isBlank && c != '>')
                ++attributes;
            blank = isBlank;
            selfClosing = c == '/';
        }
        ++tags;
        attributeWork += attributes * attributes;
        if (closing) {
            const auto opened = open.find(folded);
            if (opened != open.end() && opened->second > 0) {
                --opened->second;
                --depth;
            }
            continue;
        }
        if (!selfClosing && !IsVoidTag(folded)) {
            ++open[folded];
            deepest = std::max(deepest, ++depth);
        }
        for (const std::string_view raw : {"script", "style", "textarea", "title", "xmp", "noscript"}) {
            if (folded == raw) {
                const std::size_t end = FindFolded(page, "</" + std::string(raw), at);
                at = end == std::string_view::npos ? page.size() : end;
                break;
            }
        }
        if (tags * deepest + attributeWork > kMaxTreeWork)
            return false;
    }
    return true;
}

struct GumboOutputFree
{
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// An element's name as the browser's tree has it: the known tags by their table, others as
// written, in lower case outside SVG.
std::string TagName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece original = element.original_tag;
            gumbo_tag_from_original_text(&original);
            if (const char* svg = gumbo_normalize_svg_tagname(&original))
                return svg;
        }
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    std::string name(original.data ? original.data : "", original.length);
    if (element.tag_namespace != GUMBO_NAMESPACE_SVG)
        std::transform(name.begin(), name.end(), name.begin(), Folded);
    return name.empty() ? std::string("unknown") : name;
}

// gumbo's HTML5 tree copied into a libxml2 document, so that XPath and the selectors walk it
// as they walk any page. Iterative: the tree may be as deep as the page nests.
xmlDoc* BrowserTree(std::string_view utf8)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // each kept error copies the open elements: quadratic in memory
    const std::unique_ptr<GumboOutput, GumboOutputFree> output(
        gumbo_parse_with_options(&options, utf8.data(), utf8.size()));
    if (!output)
        return nullptr;
    xmlDoc* doc = htmlNewDocNoDtD(nullptr, nullptr);
    if (!doc)
        return nullptr;
    doc->dict = xmlDictCreate(); // names shared, as libxml2's own parser does
    struct Step
    {
        const GumboVector* children;
        unsigned int next;
        xmlNodePtr parent;
    };
    std::vector<Step> steps{{&output->document->v.document.children, 0, reinterpret_cast<xmlNodePtr>(doc)}};
    std::string name;
    while (!steps.empty()) {
        Step& step = steps.back();
        if (step.next == step.children->length) {
            steps.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(step.children->data[step.next++]);
        xmlNodePtr made = nullptr;
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& element = node->v.element;
            name = TagName(element);
            made = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
            if (!made)
                break;
            for (unsigned int i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                xmlNewProp(made, reinterpret_cast<const xmlChar*>(attribute->name),
                           reinterpret_cast<const xmlChar*>(attribute->value));
            }
            xmlAddChild(step.parent, made);
            if (element.children.length > 0)
                steps.push_back({&element.children, 0, made});
            continue;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            made = xmlNewDocText(doc, reinterpret_cast<const xmlChar*>(node->v.text.text));
            break;
        case GUMBO_NODE_COMMENT:
            made = xmlNewDocComment(doc, reinterpret_cast<const xmlChar*>(node->v.text.text));
            break;
        case GUMBO_NODE_DOCUMENT:
            break;
        }
        if (made && !xmlAddChild(step.parent, made))
            xmlFreeNode(made);
    }
    return doc;
}

// What the page's links resolve against: its first <base href>, itself resolved against
// where the page came from, else that address. Kept as the document's URL.
void SetBaseAddress(xmlDoc* doc, std::string_view address)
{
    if (!doc)
        return;
    QUrl base(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
    for (xmlNodePtr node = xmlDocGetRootElement(doc); node;) {
        if (node->type == XML_ELEMENT_NODE && NameIs(node, "base") && xmlHasProp(node, BAD_CAST "href")) {
            const std::string href = AttributeText(node, "href");
            base = base.resolved(QUrl(QString::fromStdString(href)));
            break;
        }
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next)
            node = node->parent;
        node = node ? node->next : nullptr;
    }
    const std::string text = base.toString().toStdString();
    if (!text.empty())
        doc->URL = xmlStrdup(reinterpret_cast<const xmlChar*>(text.c_str()));
}

} // namespace

HtmlDocument HtmlDocument::Parse(std::string_view utf8, std::string_view address)
{
    g_treesBuilt.fetch_add(1, std::memory_order_relaxed);
    xmlDoc* doc = BrowserTreeAffordable(utf8) ? BrowserTree(utf8) : nullptr;
    const bool browserBuilt = doc != nullptr;
    if (!doc) {
        const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), 0x7FFFFFFF));
        doc = htmlReadMemory(utf8.data(), size, nullptr, "UTF-8",
                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                 HTML_PARSE_COMPACT | HTML_PARSE_NODEFDTD);
    }
    if (!doc)
        doc = htmlNewDocNoDtD(nullptr, nullptr);
    SetBaseAddress(doc, address);
    return HtmlDocument(doc, browserBuilt);
}

std::uint64_t HtmlDocument::TreesBuilt()
{
    return g_treesBuilt.load(std::memory_order_relaxed);
}

bool HtmlDocument::BrowserBuilt() const
{
    return m_browserBuilt;
}

xmlNodePtr HtmlDocument::Root() const
{
    return reinterpret_cast<xmlNodePtr>(m_doc.get());
}

std::string ElementText(xmlNodePtr element)
{
    std::string out;
    if (element)
        CollectText(element, out, KeepsItsText(element));
    return Trimmed(std::move(out));
}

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

std::string AttributeText(xmlNodePtr element, std::string_view name)
{
    if (!element || element->type != XML_ELEMENT_NODE)
        return {};
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        if (!NameIs(attribute->name, name))
            continue;
        xmlChar* value = xmlNodeListGetString(element->doc, attribute->children, 1);
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    return {};
}

std::string AbsoluteAttributeText(xmlNodePtr element, std::string_view name)
{
    const std::string value = Trimmed(AttributeText(element, name));
    if (value.empty())
        return {};
    const QUrl reference(QString::fromStdString(value));
    const xmlChar* base = element && element->doc ? element->doc->URL : nullptr;
    if (!base)
        return reference.isRelative() ? std::string() : value;
    const QUrl resolved = QUrl(QString::fromUtf8(reinterpret_cast<const char*>(base))).resolved(reference);
    return resolved.isRelative() ? std::string() : resolved.toString().toStdString();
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
    const xmlBufPtr buffer = output->conv ? output->conv : output->buffer;
    std::string html(reinterpret_cast<const char*>(xmlBufContent(buffer)), xmlBufUse(buffer));
    xmlOutputBufferClose(output);
    return html;
}

} // namespace qw
