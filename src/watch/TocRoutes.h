#pragma once
// Where each book's table of contents is, when a book source reads it from a page of its
// own: the book's next reads go to that page directly, with its own validators, and the book
// page itself is read again once a day, or when the table fails or moves. Kept for the
// source that read the table; in memory only, by the engine on its own thread; no locks.

#include "text/Text.h"
#include "watch/BookCheck.h"
#include "watch/BootClock.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace qw {

struct KeptTocRoute
{
    TocRoute route;
    std::string ruleKey;           ///< RuleKey of the source that read the table
    BootClock::time_point since{}; ///< when the book page was last read
};

class TocRoutes
{
public:
    /// The book page is read again this long after its last read, whatever the table says.
    static constexpr std::chrono::hours kBookPageEvery{24};

    /// The route for the next read of `address`; none when there is none or when the book
    /// page is due (then it is forgotten).
    std::optional<KeptTocRoute> For(const Text& address, BootClock::time_point now);
    /// A read of `address` by `ruleKey` came back: a read of the book page that found its
    /// table on a page of its own makes the route; a read of the table keeps it (with the
    /// table's new validators); a failure of the host leaves it; anything else forgets it.
    void Record(const Text& address, const BookPageResult& result, const std::string& ruleKey,
                BootClock::time_point now);

private:
    std::map<Text, KeptTocRoute> m_kept;
};

} // namespace qw
