#pragma once
// What a worker's page read gives back to the window's thread, and the hand-off that brings it.

#include "watch/BookCheck.h"
#include "watch/ThreadHandOff.h"

#include <cstdint>
#include <string>

namespace qw {

/// A page read on a worker, on its way back.
struct FinishedCheck
{
    std::uint64_t id = 0;
    BookPageResult page;
    int leastIntervalSeconds = 0; ///< the site's, as its rule said when the page was read
    std::string ruleKey;          ///< which rule read it (RuleKey)
    std::string sourceNote;       ///< why the book's own source did not read it (UTF-8); ""
};

/// The fetch engine's: the workers' pages, back on the window's thread.
using ResultHandOff = ThreadHandOff<FinishedCheck>;

} // namespace qw
