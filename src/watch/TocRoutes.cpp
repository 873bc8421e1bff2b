/*
 * Decides from the outcome of each read whether a book's next read may go straight to its contents
 * page. For hands out a route until it is a day old, and Record makes, refreshes or erases it.
 */
#include "watch/TocRoutes.h"

#include "text/CodePage.h"

namespace qw {

std::optional<KeptTocRoute> TocRoutes::For(const Text& address, BootClock::time_point now)
{
    const auto found = m_kept.find(address);
    if (found == m_kept.end())
        return std::nullopt;
    // Refreshing a route leaves its start time alone: one made at hour 0 and refreshed at hour 23
    // still ends at hour 24.
    if (now - found->second.since >= kBookPageEvery) {
        m_kept.erase(found);
        return std::nullopt;
    }
    return found->second;
}

void TocRoutes::Record(const Text& address, const BookPageResult& result, const std::string& ruleKey,
                       BootClock::time_point now)
{
    if (!result.found) {
        // A host that cannot be reached says nothing of where the table is.
        if (result.scope != FailureScope::Host)
            m_kept.erase(address);
        return;
    }
    if (result.readTocDirectly) {
        const auto kept = m_kept.find(address);
        // A route that has since been dropped, or belongs to another rule, is not touched by this
        // result.
        if (kept != m_kept.end() && kept->second.ruleKey == ruleKey) {
            // The variables stay the book page's: the table starts from them each time.
            kept->second.route.chapter = result.chapter;
            kept->second.route.validators = result.tocValidators;
        }
        return;
    }
    const std::string book = AnsiToUtf8(address);
    // A table on the book page itself, by its requested or its final address, needs no route.
    if (result.tocAddress.empty() || result.tocAddress == book ||
        (!result.finalAddress.empty() && result.tocAddress == AnsiToUtf8(result.finalAddress))) {
        m_kept.erase(address);
        return;
    }
    m_kept[address] = {TocRoute{result.tocAddress, result.chapter, result.tocVariables, result.time, result.bookName,
                                result.status, result.tocValidators},
                       ruleKey, now};
}

} // namespace qw
