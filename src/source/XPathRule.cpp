#include "source/XPathRule.h"

#include "source/HtmlDocument.h"
#include "source/RuleBudget.h"
#include "source/RuleText.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

namespace qw {
namespace {

void IgnoreError(void*, xmlErrorPtr) {}

struct FreeObject
{
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};
struct FreeContext
{
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};

// The expression's result over one node; null, with the reason, when it cannot be read.
std::unique_ptr<xmlXPathObject, FreeObject> Evaluate(const std::string& expression, xmlNodePtr node, std::string* error)
{
    std::unique_ptr<xmlXPathContext, FreeContext> context(
        xmlXPathNewContext(node->doc ? node->doc : reinterpret_cast<xmlDocPtr>(node)));
    context->node = node;
    context->opLimit = XPathStepsLeft();
    context->error = IgnoreError; // the reason goes back to the caller, not to stderr
    std::unique_ptr<xmlXPathObject, FreeObject> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
    if (!found && error) {
        *error = OutOfXPathSteps(context->lastError)
                     ? std::string(kRuleTooSlow)
                     : "XPath " + expression + ": " +
                           std::string(context->lastError.message ? TrimmedBlanks(context->lastError.message)
                                                                  : "unreadable");
    }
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
        return OuterHtml(node);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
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
        const std::string step = std::string("/").append(extra).append("()");
        if (expression.size() > step.size() && expression.ends_with(step))
            return {LibXmlXPath(expression.substr(0, expression.size() - step.size())), extra};
    }
    return {LibXmlXPath(expression), ""};
}

bool Refused(std::string_view expression, std::string* error)
{
    if (expression.find("normalize-space(") == std::string_view::npos)
        return false;
    if (error)
        *error = "XPath: normalize-space() is not available";
    return true;
}

} // namespace

bool OutOfXPathSteps(const xmlError& error)
{
    return error.domain == XML_FROM_XPATH &&
           error.code == XML_XPATH_EXPRESSION_OK + (XPATH_OP_LIMIT_EXCEEDED - XPATH_EXPRESSION_OK);
}

std::string LibXmlXPath(std::string_view expression)
{
    std::string out;
    out.reserve(expression.size());
    char quote = 0;
    for (std::size_t at = 0; at < expression.size(); ++at) {
        const char c = expression[at];
        if (quote) {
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
                if (past > digits && close < expression.size() && expression[close] == ']') {
                    out += "[last()+1-" + std::string(expression.substr(digits, past - digits)) + "]";
                    at = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

std::optional<std::vector<std::string>> EvaluateXPath(std::string_view expression,
                                                      const std::vector<xmlNodePtr>& context, std::string* error)
{
    if (Refused(expression, error))
        return std::nullopt;
    const auto [xpath, extra] = WithoutExtra(expression);
    std::vector<std::string> strings;
    std::size_t bytes = 0;
    for (const xmlNodePtr node : context) {
        const auto found = Evaluate(xpath, node, error);
        if (!found)
            return std::nullopt;
        switch (found->type) {
        case XPATH_NODESET:
            for (int i = 0; found->nodesetval && i < found->nodesetval->nodeNr; ++i) {
                strings.push_back(NodeString(found->nodesetval->nodeTab[i], extra));
                bytes += strings.back().size();
                if (bytes > kMaxRuleBytes) {
                    if (error)
                        *error = kRuleTooLarge;
                    return std::nullopt;
                }
                if (!WithinRuleBudget(strings.size(), error))
                    return std::nullopt;
            }
            break;
        case XPATH_STRING:
            strings.emplace_back(found->stringval ? reinterpret_cast<const char*>(found->stringval) : "");
            break;
        case XPATH_NUMBER:
            strings.push_back(NumberText(found->floatval));
            break;
        case XPATH_BOOLEAN:
            strings.emplace_back(found->boolval ? "true" : "false");
            break;
        default:
            break;
        }
    }
    return strings;
}

std::optional<std::vector<xmlNodePtr>> SelectXPath(std::string_view expression, const std::vector<xmlNodePtr>& context,
                                                   std::string* error)
{
    if (Refused(expression, error))
        return std::nullopt;
    const std::string xpath = LibXmlXPath(TrimmedBlanks(expression));
    std::vector<xmlNodePtr> elements;
    for (const xmlNodePtr node : context) {
        const auto found = Evaluate(xpath, node, error);
        if (!found)
            return std::nullopt;
        if (found->type != XPATH_NODESET || !found->nodesetval)
            continue;
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            if (found->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                elements.push_back(found->nodesetval->nodeTab[i]);
        if (!WithinRuleBudget(elements.size(), error))
            return std::nullopt;
    }
    return elements;
}

} // namespace qw
