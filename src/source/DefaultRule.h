#pragma once
// The book sources' default rule syntax: steps joined by "@", each but the last picking
// elements (class.X, id.X, tag.X, text.X, children or a CSS selector, with an index suffix
// such as .0, .-1, !0, [0,2], [1:3] or [-1:0]), the last one making strings (text, ownText, textNodes,
// html, all, or an attribute's name). Linear in the page for each step.

#include "source/RuleForm.h"

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw {

/// The strings `rule` makes from `context` (the page's root, or what an init rule left), in
/// order, repeats kept; the reason for a step it cannot read.
RuleResult<std::vector<std::string>> EvaluateDefaultRule(std::string_view rule, const std::vector<xmlNodePtr>& context);

/// A rule over the page's tree in the default syntax or CSS (each CSS piece with an output
/// after its last "@"), its pieces joined by its combinator: "&&" every piece's strings,
/// "||" the first piece's that gives any, "%%" the pieces' first strings, then their second
/// ones, and so on. Mixed combinators are refused. The mode stands for every piece.
RuleResult<std::vector<std::string>> EvaluateHtmlRule(const ModedRule& rule, const std::vector<xmlNodePtr>& context);

/// The elements the steps but the last pick: for an init rule, whose every step picks.
RuleResult<std::vector<xmlNodePtr>> SelectDefaultRule(std::string_view rule, const std::vector<xmlNodePtr>& context);

/// The rule's steps: split at "@" outside brackets and parentheses (quotes count only inside
/// them), leading "@"s and blanks skipped.
std::vector<std::string> DefaultRuleSteps(std::string_view rule);

/// Which of `count` items an index suffix keeps, in order; the suffix without its step
/// (".-1", "!0", "[1:3]") as `index`. nullopt when `index` is no index.
std::optional<std::vector<std::size_t>> IndexedItems(std::string_view index, std::size_t count);

} // namespace qw
