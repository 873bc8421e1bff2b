#pragma once
// Book sources' XPath rules: XPath 1.0 run by libxml2 over the parsed page, with what the
// sources add: a negative position counts from the end, normalize-space() is refused as
// their reader refuses it, and a last step of allText(), html(), outerHtml() or num() reads
// the elements before it. Each evaluation is bounded in steps.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

/// Whether an XPath context's last error is its step limit: libxml2 records an XPath error's
/// code in its error domain's numbering, not as the xmlXPathError it raised.
bool OutOfXPathSteps(const xmlError& error);

/// The strings the expression gives over each context node, in order: a text node's text
/// made one line and trimmed (empty ones kept), an attribute's value as it is, an element's
/// HTML, a number or a truth as written. nullopt, with the reason, for an expression it
/// cannot read.
std::optional<std::vector<std::string>>
EvaluateXPath(std::string_view expression, const std::vector<xmlNodePtr>& context, std::string* error = nullptr);

/// The elements the expression picks: for an init rule.
std::optional<std::vector<xmlNodePtr>> SelectXPath(std::string_view expression, const std::vector<xmlNodePtr>& context,
                                                   std::string* error = nullptr);

/// The expression as libxml2 reads it: "[-n]" written "[last()+1-n]".
std::string LibXmlXPath(std::string_view expression);

} // namespace qw
