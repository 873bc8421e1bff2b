#pragma once
// Book sources' XPath rules: XPath 1.0 run by libxml2 over the parsed page, with what the
// sources add: a negative position counts from the end, normalize-space() is refused as
// their reader refuses it, and a last step of allText(), html(), outerHtml() or num() reads
// the elements before it. Each evaluation is bounded in steps.

#include "source/RuleResult.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

/// Whether an XPath context's last error is its step limit: libxml2 records an XPath error's
/// code in its error domain's numbering, not as the xmlXPathError it raised.
bool OutOfXPathSteps(const xmlError& error);

/// An XPath context's one owner.
struct FreeXPathContext
{
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};
using XPathContext = std::unique_ptr<xmlXPathContext, FreeXPathContext>;

/// A context at `node` whose evaluations take the steps the thread's rule has time for and
/// keep their errors for the caller.
XPathContext NewXPathContext(xmlNodePtr node);

/// Why an evaluation of `what` failed, from its context's last error: "规则太慢" when it ran
/// out of steps.
std::string XPathFailure(const std::string& what, const xmlError& error);

/// The strings the expression gives over each context node, in order: a text node's text
/// made one line and trimmed (empty ones kept), an attribute's value as it is, an element's
/// HTML, a number or a truth as written; the reason for an expression it cannot read.
RuleResult<std::vector<std::string>> EvaluateXPath(std::string_view expression, const std::vector<xmlNodePtr>& context);

/// The elements the expression picks: for an init rule.
RuleResult<std::vector<xmlNodePtr>> SelectXPath(std::string_view expression, const std::vector<xmlNodePtr>& context);

/// The expression as libxml2 reads it: "[-n]" written "[last()+1-n]".
std::string LibXmlXPath(std::string_view expression);

} // namespace qw
