#pragma once
// The strings one step of a rule gathers, with the checks every step owes: at most
// kMaxRuleItems of them, kMaxRuleBytes together, within the rule's time. The first bound
// passed ends the gathering with its reason, so no step counts for itself.

#include <cstddef>
#include <string>
#include <vector>

namespace qw {

class RuleStrings
{
public:
    /// Adds `text`; false once a bound is passed (Reason() says which), and from then on.
    bool Add(std::string text);
    /// Counts `items` strings of `bytes` gathered elsewhere (a piece kept apart to be
    /// combined later) against the same bounds.
    bool Count(std::size_t items, std::size_t bytes);

    const std::string& Reason() const { return m_reason; }
    std::size_t Size() const { return m_strings.size(); }
    std::vector<std::string> Take() { return std::move(m_strings); }

private:
    bool Check();

    std::vector<std::string> m_strings;
    std::size_t m_items = 0;
    std::size_t m_bytes = 0;
    std::string m_reason;
};

/// Why `items` elements or strings are more than one step may hold, or the thread's rule is
/// out of time; "" when neither.
std::string RuleItemsOver(std::size_t items);

} // namespace qw
