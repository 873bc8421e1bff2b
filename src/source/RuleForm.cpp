/*
 * Reads a rule's form from its text alone, running nothing. ModeOf takes off the prefix and names
 * the language; CombinedPieces cuts a rule into the pieces to be run one by one. A ModedRule's
 * body is a view into the caller's text, which must outlive it, while the pieces are copies.
 */
#include "source/RuleForm.h"

#include "source/RuleText.h"
#include "text/TextSearch.h"

namespace qw {

namespace {

// Whether `rule` starts with `prefix` (lower case), letter case aside; the prefix taken off.
bool TakePrefix(std::string_view& rule, std::string_view prefix)
{
    // `rule` is changed only on a match, so ModeOf can try one prefix after another on the same
    // view.
    if (rule.size() < prefix.size() || FoldedAscii(rule.substr(0, prefix.size())) != prefix)
        return false;
    rule.remove_prefix(prefix.size());
    return true;
}

} // namespace

ModedRule ModeOf(std::string_view rule, bool jsonPage)
{
    if (TakePrefix(rule, "@css:"))
        return {RuleMode::Css, TrimmedBlanks(rule)};
    // Tested before the page's kind, so "@@" keeps the default syntax even on a JSON page.
    if (rule.starts_with("@@"))
        return {RuleMode::Default, rule.substr(2)};
    if (TakePrefix(rule, "@xpath:"))
        return {RuleMode::XPath, rule};
    if (TakePrefix(rule, "@json:"))
        return {RuleMode::Json, rule};
    // The "$" stays in the body as part of the path. On a JSON page this also takes rules starting
    // with "/", so it must stand before the XPath test.
    if (jsonPage || rule.starts_with("$.") || rule.starts_with("$["))
        return {RuleMode::Json, rule};
    if (rule.starts_with('/'))
        return {RuleMode::XPath, rule};
    return {RuleMode::Default, rule};
}

std::string_view CombinatorText(Combinator combinator)
{
    switch (combinator) {
    case Combinator::All:
        return "&&";
    case Combinator::First:
        return "||";
    case Combinator::Rounds:
        return "%%";
    case Combinator::None:
        break;
    }
    return "";
}

RuleResult<CombinedRule> CombinedPieces(std::string_view rule)
{
    CombinedRule combined;
    combined.pieces.emplace_back();
    int depth = 0;
    for (std::size_t at = 0; at < rule.size(); ++at) {
        const char c = rule[at];
        if (c == '[' || c == '(') {
            ++depth;
        } else if ((c == ']' || c == ')') && depth > 0) {
            // Depth does not tell "[" from "(", and a stray closer at depth 0 is plain text.
            // "a[b&&c]&&d" gives "a[b&&c]" and "d".
            --depth;
        } else if (depth == 0 && at + 1 < rule.size() && rule[at + 1] == c && (c == '&' || c == '|' || c == '%')) {
            const Combinator found = c == '&' ? Combinator::All : c == '|' ? Combinator::First : Combinator::Rounds;
            if (combined.combinator == Combinator::None) {
                combined.combinator = found;
            } else if (combined.combinator != found) {
                return Failure{"mixed combinators (" + std::string(CombinatorText(combined.combinator)) + " and " +
                               std::string(CombinatorText(found)) + ")"};
            }
            // A combinator at the end leaves an empty last piece: "a&&" gives "a" and "".
            combined.pieces.emplace_back();
            ++at;
            continue;
        }
        combined.pieces.back() += c;
    }
    return combined;
}

} // namespace qw
