/*
 * Keeps the budgets of each thread as a stack: t_budget is the innermost, and m_outer links to the
 * one it covers. The queries ask that innermost budget alone, and without one fall back to fixed
 * limits.
 */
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
    // Right only if budgets die on the thread that made them, in reverse order.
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

unsigned long XPathStepsLeft()
{
    const ScopedRuleBudget* budget = t_budget;
    if (!budget)
        return kMaxXPathSteps;
    // 500 ms left allow 500,000 steps; from 20 s on, the cap of 20,000,000 holds.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(budget->m_deadline - std::chrono::steady_clock::now());
    // One, not zero: libxml2 takes an operation limit of 0 as no limit.
    if (left.count() <= 0 || RuleBudgetSpent())
        return 1;
    return static_cast<unsigned long>(
        std::min<long long>(left.count() * static_cast<long long>(kXPathStepsPerMillisecond), kMaxXPathSteps));
}

std::string RuleBytesOver(std::size_t bytes)
{
    const ScopedRuleBudget* budget = t_budget;
    if (!budget)
        return bytes <= kMaxRuleMadeBytes ? std::string() : std::string(kRuleTooLarge);
    // The total is never lowered, so once it is over, later calls under this budget fail too.
    budget->m_made += bytes;
    if (budget->m_made > kMaxRuleMadeBytes)
        return kRuleTooLarge;
    return RuleBudgetSpent() ? std::string(kRuleTooSlow) : std::string();
}

} // namespace qw
