#include "source/RuleBudget.h"

#include <algorithm>

namespace qw {
namespace {

thread_local const ScopedRuleBudget* t_budget = nullptr;

} // namespace

ScopedRuleBudget::ScopedRuleBudget(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel)
    : m_outer(t_budget), m_deadline(deadline), m_cancel(cancel)
{
    t_budget = this;
}

ScopedRuleBudget::~ScopedRuleBudget()
{
    t_budget = m_outer;
}

bool RuleBudgetSpent()
{
    const ScopedRuleBudget* budget = t_budget;
    if (!budget)
        return false;
    if (budget->m_cancel && budget->m_cancel->load(std::memory_order_relaxed))
        return true;
    return std::chrono::steady_clock::now() >= budget->m_deadline;
}

bool WithinRuleBudget(std::size_t items, std::string* error)
{
    const char* reason = items > kMaxRuleItems ? kRuleTooLarge : RuleBudgetSpent() ? kRuleTooSlow : nullptr;
    if (reason && error)
        *error = reason;
    return !reason;
}

unsigned long XPathStepsLeft()
{
    const ScopedRuleBudget* budget = t_budget;
    if (!budget)
        return kMaxXPathSteps;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(budget->m_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || RuleBudgetSpent())
        return 1;
    return static_cast<unsigned long>(
        std::min<long long>(left.count() * static_cast<long long>(kXPathStepsPerMillisecond), kMaxXPathSteps));
}

bool ChargeRuleBytes(std::size_t bytes, std::string* error)
{
    const ScopedRuleBudget* budget = t_budget;
    if (!budget) {
        if (bytes <= kMaxRuleMadeBytes)
            return true;
        if (error)
            *error = kRuleTooLarge;
        return false;
    }
    budget->m_made += bytes;
    const char* reason = budget->m_made > kMaxRuleMadeBytes ? kRuleTooLarge
                         : RuleBudgetSpent()                ? kRuleTooSlow
                                                            : nullptr;
    if (reason && error)
        *error = reason;
    return !reason;
}

} // namespace qw
