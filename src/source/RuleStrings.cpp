/*
 * Gathers strings under running totals that are checked after each addition; the first reason set
 * stays, and later calls change nothing.
 */
#include "source/RuleStrings.h"

#include "source/RuleBudget.h"

namespace qw {

bool RuleStrings::Add(std::string text)
{
    if (!m_reason.empty())
        return false;
    m_bytes += text.size();
    ++m_items;
    // Stored before the check, so the text that passes a bound is still among the strings.
    m_strings.push_back(std::move(text));
    return Check();
}

bool RuleStrings::Count(std::size_t items, std::size_t bytes)
{
    if (!m_reason.empty())
        return false;
    m_items += items;
    m_bytes += bytes;
    return Check();
}

bool RuleStrings::Check()
{
    // Exactly kMaxRuleBytes still passes.
    if (m_bytes > kMaxRuleBytes)
        m_reason = kRuleTooLarge;
    else
        m_reason = RuleItemsOver(m_items);
    return m_reason.empty();
}

std::string RuleItemsOver(std::size_t items)
{
    if (items > kMaxRuleItems)
        return kRuleTooLarge;
    if (RuleBudgetSpent())
        return kRuleTooSlow;
    return {};
}

} // namespace qw
