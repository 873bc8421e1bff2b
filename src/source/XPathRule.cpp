/*
 * Runs a source's XPath rule over each context node with libxml2 and gathers either strings or
 * elements. An expression is first checked for the refused function, then rewritten into what
 * libxml2 accepts; for strings, a last step such as "/html()" is cut off beforehand and applied to
 * the nodes found. Each node gets a context of its own, which carries the step limit and the last
 * error. The first failure ends the whole call and drops what earlier nodes gave.
 */
#include "source/XPathRule.h"

#include "source/HtmlDocument.h"
#include "source/RuleBudget.h"
#include "source/RuleStrings.h"
#include "source/RuleText.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

namespace qw {
namespace {

// The error also stays in the context's lastError, which XPathFailure reads, so nothing is lost
// here.
void IgnoreError(void*, xmlErrorPtr) {}

struct FreeObject
{
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};

using XPathObject = std::unique_ptr<xmlXPathObject, FreeObject>;

// The expression's result over one node, or why it cannot be read.
RuleResult<XPathObject> Evaluate(const std::string& expression, xmlNodePtr node)
{
    const XPathContext context = NewXPathContext(node);
    // The result outlives its context, but the elements in its node set belong to the document,
    // which must stay alive while they are used.
    XPathObject found(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
    if (!found)
        return Failure{XPathFailure("XPath " + expression, context->lastError)};
    return found;
}

std::string InnerHtml(xmlNodePtr element)
{
    std::string html;
    for (xmlNodePtr child = element->children; child; child = child->next)
        html += OuterHtml(child);
    return html;
}

// The first number in an element's own text, as written ("12", "3.5"); "" when none.
std::string FirstNumber(xmlNodePtr element)
{
    const std::string text = OwnText(element);
    const std::size_t begin = text.find_first_of("0123456789");
    if (begin == std::string::npos)
        return {};
    std::size_t end = text.find_first_not_of("0123456789", begin);
    // A dot counts only with a digit after it, and only once: "12." gives "12", "1.2.3" gives
    // "1.2".
    if (end != std::string::npos && text[end] == '.' && end + 1 < text.size() && text[end + 1] >= '0' &&
        text[end + 1] <= '9')
        end = text.find_first_not_of("0123456789", end + 1);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A node as the sources' XPath gives it.
std::string NodeString(xmlNodePtr node, std::string_view extra)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        return NodeText(node);
    case XML_ATTRIBUTE_NODE: {
        // libxml2 hands over a copy that must be freed here, once its text is in the string.
        xmlChar* value = xmlNodeGetContent(node);
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    case XML_ELEMENT_NODE:
        if (extra == "allText")
            return ElementText(node);
        if (extra == "html")
            return InnerHtml(node);
        if (extra == "num")
            return FirstNumber(node);
        // Reached both with no last step and with "outerHtml".
        return OuterHtml(node);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        // A document has no tag of its own, so everything but "allText" gives the HTML of its
        // children.
        return extra == "allText" ? ElementText(node) : InnerHtml(node);
    default: {
        xmlChar* value = xmlNodeGetContent(node);
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    }
}

// The expression without a last step of the sources' own ("/allText()"), and that step's name.
std::pair<std::string, std::string> WithoutExtra(std::string_view expression)
{
    expression = TrimmedBlanks(expression);
    for (const char* extra : {"allText", "html", "outerHtml", "num"}) {
        // The slash is part of the match, so "//a/outerHtml()" is not taken for "/html()".
        // "//div/num()" gives "//div" and "num".
        const std::string step = std::string("/").append(extra).append("()");
        if (expression.size() > step.size() && expression.ends_with(step))
            return {LibXmlXPath(expression.substr(0, expression.size() - step.size())), extra};
    }
    return {LibXmlXPath(expression), ""};
}

// Why the sources' reader would refuse the expression; "" when it would not.
std::string Refusal(std::string_view expression)
{
    if (expression.find("normalize-space(") == std::string_view::npos)
        return {};
    return "XPath: normalize-space() is not available";
}

} // namespace

bool OutOfXPathSteps(const xmlError& error)
{
    return error.domain == XML_FROM_XPATH &&
           error.code == XML_XPATH_EXPRESSION_OK + (XPATH_OP_LIMIT_EXCEEDED - XPATH_EXPRESSION_OK);
}

XPathContext NewXPathContext(xmlNodePtr node)
{
    // A node without a document is taken to be the document itself.
    XPathContext context(xmlXPathNewContext(node->doc ? node->doc : reinterpret_cast<xmlDocPtr>(node)));
    context->node = node;
    // libxml2 takes 0 as no limit. A new context counts from zero, so the steps left are asked for
    // again at each node.
    context->opLimit = XPathStepsLeft();
    context->error = IgnoreError; // the reason goes back to the caller, not to stderr
    return context;
}

std::string XPathFailure(const std::string& what, const xmlError& error)
{
    // Tested first, so that running out of time reads the same for every expression. Other
    // messages are trimmed because libxml2 ends them with a line break.
    if (OutOfXPathSteps(error))
        return kRuleTooSlow;
    return what + ": " + std::string(error.message ? TrimmedBlanks(error.message) : "cannot be read");
}

std::string LibXmlXPath(std::string_view expression)
{
    std::string out;
    out.reserve(expression.size());
    char quote = 0;
    for (std::size_t at = 0; at < expression.size(); ++at) {
        const char c = expression[at];
        if (quote) {
            // Only the mark that opened a literal closes it, so brackets inside quotes are copied
            // untouched.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[') {
            // "[-2]", blanks allowed: the second from the end.
            std::size_t end = at + 1;
            while (end < expression.size() && expression[end] == ' ')
                ++end;
            if (end < expression.size() && expression[end] == '-') {
                const std::size_t digits = end + 1;
                std::size_t past = digits;
                while (past < expression.size() && expression[past] >= '0' && expression[past] <= '9')
                    ++past;
                std::size_t close = past;
                while (close < expression.size() && expression[close] == ' ')
                    ++close;
                // Without a digit and a closing bracket, as in "[-x]", the "[" is copied below and
                // the scan goes on right after it.
                if (past > digits && close < expression.size() && expression[close] == ']') {
                    // Of five nodes, "[-2]" picks position 5+1-2 = 4, and "[-1]" the last.
                    out += "[last()+1-" + std::string(expression.substr(digits, past - digits)) + "]";
                    // Leaves the scan on the "]", which the loop then steps over.
                    at = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

RuleResult<std::vector<std::string>> EvaluateXPath(std::string_view expression, const std::vector<xmlNodePtr>& context)
{
    if (std::string why = Refusal(expression); !why.empty())
        return Failure{std::move(why)};
    const auto [xpath, extra] = WithoutExtra(expression);
    RuleStrings strings;
    for (const xmlNodePtr node : context) {
        const auto found = Evaluate(xpath, node);
        if (!found)
            return Failure{found.Reason()};
        switch ((*found)->type) {
        case XPATH_NODESET: {
            const xmlNodeSetPtr nodes = (*found)->nodesetval;
            // An empty result may come with a null set and then adds nothing, so strings need not
            // match context nodes one to one.
            for (int i = 0; nodes && i < nodes->nodeNr; ++i)
                if (!strings.Add(NodeString(nodes->nodeTab[i], extra)))
                    return Failure{strings.Reason()};
            break;
        }
        case XPATH_STRING:
            strings.Add((*found)->stringval ? reinterpret_cast<const char*>((*found)->stringval) : "");
            break;
        case XPATH_NUMBER:
            strings.Add(NumberText((*found)->floatval));
            break;
        case XPATH_BOOLEAN:
            strings.Add((*found)->boolval ? "true" : "false");
            break;
        default:
            break;
        }
    }
    return strings.Take();
}

RuleResult<std::vector<xmlNodePtr>> SelectXPath(std::string_view expression, const std::vector<xmlNodePtr>& context)
{
    if (std::string why = Refusal(expression); !why.empty())
        return Failure{std::move(why)};
    // No last step is cut off here: "/html()" would reach libxml2 as written.
    const std::string xpath = LibXmlXPath(TrimmedBlanks(expression));
    std::vector<xmlNodePtr> elements;
    for (const xmlNodePtr node : context) {
        const auto found = Evaluate(xpath, node);
        if (!found)
            return Failure{found.Reason()};
        // A string, number or truth picks no elements and is passed over, not reported as a
        // failure.
        if ((*found)->type != XPATH_NODESET || !(*found)->nodesetval)
            continue;
        for (int i = 0; i < (*found)->nodesetval->nodeNr; ++i)
            if ((*found)->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                elements.push_back((*found)->nodesetval->nodeTab[i]);
        // Checks the running total over the nodes so far, not one node's share.
        if (std::string why = RuleItemsOver(elements.size()); !why.empty())
            return Failure{std::move(why)};
    }
    return elements;
}

} // namespace qw
