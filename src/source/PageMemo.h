#pragma once
// What a book source read from a page at its last read, kept by a digest of everything the
// reading depended on (the source's rules, the variables it started with, the page's bytes),
// so that a page whose bytes did not change is not parsed again. One entry per book and
// page: a page that changed replaces the entry, so the memo holds one read per page a list
// reads, and its bound only matters when a list is larger than it.

#include "source/RuleVariables.h"

#include <QCryptographicHash>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qw {

/// A digest of the parts, each length-prefixed so that no two lists of parts meet.
std::string PartsDigest(std::initializer_list<std::string_view> parts);
/// The variables' part of a digest.
std::string VariablesText(const RuleVariables& variables);

template <typename Result> class PageMemo
{
public:
    struct Entry
    {
        Result result;
        RuleVariables variables; ///< the variables as the read left them
    };

    /// What the last read of the page known as `key` gave, when its digest was `digest`.
    std::optional<Entry> Find(const std::string& key, const std::string& digest) const
    {
        const std::lock_guard lock(m_mutex);
        const auto kept = m_entries.find(key);
        if (kept == m_entries.end() || kept->second.digest != digest)
            return std::nullopt;
        return kept->second.entry;
    }

    void Keep(const std::string& key, std::string digest, Entry entry)
    {
        const std::lock_guard lock(m_mutex);
        if (m_entries.size() >= kMaxEntries && !m_entries.contains(key))
            m_entries.erase(m_entries.begin()); // a list this large gives up one page's memo
        m_entries.insert_or_assign(key, Kept{std::move(digest), std::move(entry)});
    }

private:
    static constexpr std::size_t kMaxEntries = 20'000;
    struct Kept
    {
        std::string digest;
        Entry entry;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Kept> m_entries;
};

} // namespace qw
