#pragma once
// One regular expression run over one subject, with the answers the callers read back:
// the number of matches, a match's text, its groups. It behaves as the VBScript regular
// expression object the program was written against (case folding, ^ and $ at line
// breaks, all matches, a dot that never matches a line feed, ASCII \w), on PCRE2 over
// UTF-16: GBK texts go in converted and come back converted. Numbers count from 1, and
// every failure reads as false, 0 or "".

#include "text/Text.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qw {

struct RegexRun;

/// What one search may cost in all, across every start position, besides the engine's own
/// limits per start position. Zero and null: no bound of its own.
struct RegexBudget
{
    std::chrono::milliseconds time{0};
    const std::atomic<bool>* cancel = nullptr; ///< a search under way stops when it reads true
};

/// How a pattern is run; the defaults are the object's own.
struct RegexFlags
{
    bool caseSensitive = false;
    bool multiline = true;    ///< ^ and $ at line breaks
    bool global = true;       ///< every match; false keeps the first only
    bool quoteMarker = false; ///< "#引号" in the pattern stands for a double quote
};

class RegexObject
{
public:
    /// Steps a runaway pattern may take in one match attempt before `Execute` gives up.
    static constexpr uint32_t kMatchLimit = 5'000'000;
    /// Backtracking points nested inside one another; memory is bounded by the heap limit.
    static constexpr uint32_t kDepthLimit = kMatchLimit;
    /// Kibibytes of backtracking memory the interpreter may take for one search.
    static constexpr uint32_t kHeapLimitKib = 64 * 1024;

    /// A copy shares the results of the last `Execute`; they never change, only a new
    /// `Execute` replaces them, in the one object it runs on.
    RegexObject() = default;

    /// True when the pattern ran, also when nothing matched.
    bool Execute(TextView pattern, TextView subject, const RegexFlags& flags = {});
    /// The same over a subject already in UTF-16 (cut at its first NUL, as a GBK subject is):
    /// a page decoded once is searched as it is, and only what is read back becomes GBK.
    bool ExecuteOnUtf16(TextView pattern, std::u16string subject, const RegexFlags& flags = {});
    /// The bound on the searches of the following `Execute` calls.
    void SetBudget(const RegexBudget& budget) { m_budget = budget; }
    /// The pattern compiled but the last search gave up: past its budget, cancelled, or at
    /// one of the engine's limits. Then there are no matches.
    bool GaveUp() const;

    /// The pattern of the last `Execute`, after the quote replacement.
    Text PatternText() const;
    /// The subject of the last `Execute` with its matches replaced; `replacement` may use
    /// $1..$99, $&, $`, $' and $$.
    Text Replace(TextView replacement = {}) const;
    int MatchCount() const;
    /// Match m (from 1). With `position`, it receives the match's place in the subject.
    Text MatchText(int m, int* position = nullptr) const;
    /// Group g (from 1) of match m (from 1); "" when it took no part in the match.
    Text SubMatchText(int m, int g, int* position = nullptr) const;
    /// The number of groups of the first match; 0 when there is none.
    int SubMatchCount() const;
    /// Why the pattern of the last `Execute` did not compile (UTF-8, with the offset in the
    /// pattern's UTF-16 units); "" when it compiled.
    std::string ErrorText() const;

private:
    Text PositionedText(std::size_t start, std::size_t end, int* position) const;

    std::shared_ptr<const RegexRun> m_run; // null before the first Execute
    RegexBudget m_budget;
};

} // namespace qw
