#include "watch/ValidatorCache.h"

namespace qw {

std::string RuleKey(const SiteRule* rule, const BookSource* source)
{
    // NUL separates the parts: none of them can hold one.
    std::string key;
    if (rule)
        key = std::string(rule->host) + '\0' + rule->pattern + '\0' + rule->charset + '\0' + rule->statusPattern;
    if (source) {
        key += "\0source\0" + source->url + '\0' + source->init + '\0' + source->lastChapter + '\0' +
               source->updateTime + '\0' + source->name;
        for (const auto& [name, value] : source->headers)
            key += '\0' + name + '\0' + value;
    }
    return key;
}

std::optional<KeptValidators> ValidatorCache::For(const Text& address, BootClock::time_point now)
{
    const auto found = m_kept.find(address);
    if (found == m_kept.end())
        return std::nullopt;
    if (now - found->second.since >= kLongestKept) {
        m_kept.erase(found);
        return std::nullopt;
    }
    return found->second;
}

void ValidatorCache::Record(const Text& address, const BookPageResult& result, const std::string& ruleKey,
                            BootClock::time_point now)
{
    if (result.notModified)
        return; // what the validators stood for still holds, from the same day's whole read
    if (!result.found || (result.etag.empty() && result.lastModified.empty())) {
        m_kept.erase(address);
        return;
    }
    m_kept[address] = {
        {result.etag, result.lastModified, result.chapter, result.time, result.layer, result.status}, ruleKey, now};
}

} // namespace qw
