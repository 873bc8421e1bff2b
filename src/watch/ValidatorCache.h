#pragma once
// The validators of the pages the watch read (ETag, Last-Modified), with what each read
// found, per book address: sent back on the next read, they let a site answer "not
// modified" instead of sending the whole page again. They hold for the rule that read the
// page; a failed read forgets them, and after a day the page is read whole once more, in
// case a site's validators lie. In memory only: a start reads every page whole. Kept by
// the engine on its own thread; no locks.

#include "text/Text.h"
#include "watch/BookCheck.h"
#include "watch/BootClock.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace qw {

struct KeptValidators
{
    PageValidators page;
    std::string ruleKey;           ///< RuleKey of the rule that read the page
    BootClock::time_point since{}; ///< when the page was last read whole
};

/// What identifies the reading rules for the validators: the rule's section, pattern,
/// charset and status pattern, and the book source's address, header lines and rules; ""
/// for neither.
std::string RuleKey(const SiteRule* rule, const BookSource* source = nullptr);

class ValidatorCache
{
public:
    /// Validators are sent back for a day after the whole read they came with.
    static constexpr std::chrono::hours kLongestKept{24};

    /// The validators to send with the next read of `address`; none when there are none, or
    /// when they are a day old (then they are forgotten).
    std::optional<KeptValidators> For(const Text& address, BootClock::time_point now);
    /// A read of `address` by the rule `ruleKey` came back: a whole page with validators is
    /// kept (a 304 keeps what it stood for), anything else forgets the address's.
    void Record(const Text& address, const BookPageResult& result, const std::string& ruleKey,
                BootClock::time_point now);

private:
    std::map<Text, KeptValidators> m_kept;
};

} // namespace qw
