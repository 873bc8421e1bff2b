#pragma once
// A rule's form, read once: its mode (the prefix, or the page, says which language it is in)
// and the combinator that joins its pieces. Every step that runs a rule asks these, never
// the rule's text again.

#include "source/RuleResult.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

/// The languages a rule may be in.
enum class RuleMode { Default, Css, XPath, Json };

/// A rule with its mode, and its body without the prefix that named it ("@css:", "@@",
/// "@xpath:", "@json:").
struct ModedRule
{
    RuleMode mode = RuleMode::Default;
    std::string_view body;
};

/// The rule's mode: by its prefix (letter case aside), else JSONPath on a JSON page or for
/// "$." and "$[", XPath for "/", else the default syntax. A CSS body is trimmed.
ModedRule ModeOf(std::string_view rule, bool jsonPage);

/// How a rule's pieces are joined.
enum class Combinator {
    None,   ///< one piece
    All,    ///< "&&": every piece's results
    First,  ///< "||": the first piece's that gives any
    Rounds, ///< "%%": the pieces' first results, then their second ones, and so on
};

/// The combinator as the rule writes it ("&&", "||", "%%"; "" for none).
std::string_view CombinatorText(Combinator combinator);

/// A rule split at its combinator.
struct CombinedRule
{
    Combinator combinator = Combinator::None;
    std::vector<std::string> pieces;
};

/// The rule's pieces and the combinator between them: split outside brackets and
/// parentheses at the first kind found; the reason when two kinds are mixed.
RuleResult<CombinedRule> CombinedPieces(std::string_view rule);

/// What the pieces picked, combined: for Rounds, item 1 of each, then item 2 of each, for as
/// many rounds as the first piece that picked anything has items; otherwise all in order.
/// (First stops its pieces at the first that picks anything, so all in order is that one.)
template <typename Item> std::vector<Item> Combined(Combinator combinator, std::vector<std::vector<Item>> picks)
{
    std::vector<Item> out;
    if (combinator == Combinator::Rounds) {
        const auto first = std::find_if(picks.begin(), picks.end(), [](const auto& pick) { return !pick.empty(); });
        const std::size_t rounds = first == picks.end() ? 0 : first->size();
        for (std::size_t round = 0; round < rounds; ++round)
            for (auto& pick : picks)
                if (round < pick.size())
                    out.push_back(std::move(pick[round]));
        return out;
    }
    for (auto& pick : picks)
        out.insert(out.end(), std::make_move_iterator(pick.begin()), std::make_move_iterator(pick.end()));
    return out;
}

} // namespace qw
