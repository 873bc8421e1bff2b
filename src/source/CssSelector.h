#pragma once
// CSS selectors as book sources write them (the dialect of the Java HTML library they were
// written for), turned into XPath 1.0 and run by libxml2 over the parsed page: type, *,
// #id, .class, [attr], [attr=v], ^= $= *= ~=, the combinators " ", ">", "+" and "~", lists
// with ",", and :first-child, :last-child, :nth-child(n), :eq(n), :lt(n), :gt(n),
// :contains(t), :containsOwn(t), :has(s) and :not(s). Names and attribute values compare
// ignoring ASCII letter case.

#include "source/RuleResult.h"

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

/// The selector as an XPath expression over `descendant-or-self::` of a context node, or
/// why it is no selector this reads.
RuleResult<std::string> CssToXPath(std::string_view selector);

/// The elements `selector` picks from `context` (it and what it holds), in document order.
RuleResult<std::vector<xmlNodePtr>> SelectCss(std::string_view selector, xmlNodePtr context);

} // namespace qw
