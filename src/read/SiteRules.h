#pragma once
// The reader's reading rules per site: 站点规则.ini in the data folder, one section per host
// name (ignoring letter case; "*.example.com" for its subdomains) with the pattern that
// finds the newest chapter (章节规则), a charset that overrides the page's (编码) and the
// least wait between two requests to the host (最短间隔, seconds), and a pattern that finds
// the book's status (状态规则: 连载, 完本...). A book on a host without a rule is read with the
// built-in pattern, exactly as before.

#include "storage/FileSystem.h"
#include "text/Text.h"

#include <string>
#include <vector>

namespace qw {

struct SiteRule
{
    Text host{};    ///< the section's name, as written
    Text pattern{}; ///< group 1 the chapter, group 2 (when there is one) the time
    Text charset{}; ///< a charset label; "" to go by what the page declares
    int leastIntervalSeconds = 0;
    Text statusPattern{}; ///< group 1 the book's status; "" to go by the page's novel tags
};

class SiteRules
{
public:
    /// The rules of a file's text (GBK, or UTF-8 detected as the watch list's is). A section
    /// without a pattern, with a charset label no browser knows or with an interval that is
    /// not a whole number of seconds is left out, and named in `broken`.
    static SiteRules Parse(TextView text, std::vector<std::string>* broken = nullptr);

    /// The rule for the host of `address`: the section of that very name, else the longest
    /// "*." section it falls under; null when there is none.
    const SiteRule* ForAddress(TextView address) const;
    const std::vector<SiteRule>& Rules() const { return m_rules; }

private:
    std::vector<SiteRule> m_rules;
};

/// DataFolder + "站点规则.ini".
Text SiteRulesFile();

/// A rules file larger than this is not read: the rules of a few hundred sites fit in a
/// few kilobytes.
constexpr long long kMaxSiteRulesBytes = 1 << 20;

/// The rules as the file holds them now; creates the file, once, with a commented example
/// that does nothing. Broken sections, and a file over kMaxSiteRulesBytes (then ignored
/// whole), are named in the fetch log.
SiteRules LoadSiteRules(FileSystem& files = LocalFiles());
/// The same for the file at `nativePath`.
SiteRules LoadSiteRulesFrom(FileSystem& files, const std::string& nativePath);

} // namespace qw
