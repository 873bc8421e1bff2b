#pragma once
// What evaluating one rule of a book source may cost: the time a search of a page may take,
// and bounds on what it may hold at once. The steps of an evaluation ask the budget of their
// thread between pieces of work, so the rule language's functions need not carry it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace qw {

/// What one search of one page may cost of its worker's time, across every start position:
/// a hostile page or rule costs its book this much at most, and never its site's other books.
inline constexpr std::chrono::seconds kSearchBudget{2};

/// Elements or strings one step of a rule may hold; bytes its strings may hold.
inline constexpr std::size_t kMaxRuleItems = 100'000;
inline constexpr std::size_t kMaxRuleBytes = 8u << 20;
/// Bytes all the steps of one evaluation may make together (pieces, templates, replacements).
inline constexpr std::size_t kMaxRuleMadeBytes = 4 * kMaxRuleBytes;
/// Steps libxml2 may take for one XPath expression (a CSS selector is one, too).
inline constexpr unsigned long kMaxXPathSteps = 20'000'000;
/// libxml2 cannot be asked the time while it evaluates, so the time left is turned into
/// steps: about a millisecond's worth on a slow machine where the steps are dear (a deep
/// tree's node sets merged step after step cost about a microsecond each).
inline constexpr unsigned long kXPathStepsPerMillisecond = 1'000;

/// Why a rule stopped on its budget, in words for the reader.
inline constexpr const char* kRuleTooSlow = "规则太慢";
inline constexpr const char* kRuleTooLarge = "规则结果过大";

/// While alive, the thread's rules must end by `deadline` or when `cancel` is set.
class ScopedRuleBudget
{
public:
    ScopedRuleBudget(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel);
    ~ScopedRuleBudget();
    ScopedRuleBudget(const ScopedRuleBudget&) = delete;
    ScopedRuleBudget& operator=(const ScopedRuleBudget&) = delete;

private:
    const ScopedRuleBudget* m_outer;
    std::chrono::steady_clock::time_point m_deadline;
    const std::atomic<bool>* m_cancel;
    mutable std::size_t m_made = 0; ///< bytes the evaluation's steps made so far
    friend bool RuleBudgetSpent();
    friend std::string RuleBytesOver(std::size_t bytes);
    friend unsigned long XPathStepsLeft();
};

/// Whether the thread's rule is past its time or called off; false when no budget is set.
bool RuleBudgetSpent();

/// The steps one XPath expression of the thread's rule may take: what its time left allows,
/// at most kMaxXPathSteps (and that when no budget is set).
unsigned long XPathStepsLeft();

/// Counts `bytes` a step of the thread's rule made; the reason once its steps together made
/// more than kMaxRuleMadeBytes, or it is out of time; "" while neither.
std::string RuleBytesOver(std::size_t bytes);

} // namespace qw
