#include "watch/ValidatorCache.h"

#include <string_view>

namespace qw {

namespace {

// Each part goes in with its length before it, so no part can run into the next or vanish:
// two different rule and source pairs never make one key.
void AddPart(std::string& key, std::string_view part)
{
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

} // namespace

std::string RuleKey(const SiteRule* rule, const BookSource* source)
{
    std::string key;
    if (rule) {
        key += 'r';
        for (const std::string_view part :
             {TextView(rule->host), TextView(rule->pattern), TextView(rule->charset), TextView(rule->statusPattern)})
            AddPart(key, part);
    }
    if (source) {
        key += 's';
        for (const std::string_view part :
             {std::string_view(source->url), std::string_view(source->init), std::string_view(source->lastChapter),
              std::string_view(source->updateTime), std::string_view(source->name)})
            AddPart(key, part);
        AddPart(key, std::to_string(source->headers.size()));
        for (const auto& [name, value] : source->headers) {
            AddPart(key, name);
            AddPart(key, value);
        }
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
    m_kept[address] = {{result.etag, result.lastModified, result.chapter, result.time, result.layer, result.status,
                        result.finalAddress},
                       ruleKey,
                       now};
}

} // namespace qw
