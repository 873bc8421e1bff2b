#include "read/SiteRulesCache.h"

#include "storage/NativePath.h"

namespace qw {

SiteRulesCache::SiteRulesCache(FileSystem& files)
    : m_files(files), m_path(NativePath(SiteRulesFile())), m_rules(std::make_shared<SiteRules>())
{
}

std::shared_ptr<const SiteRules> SiteRulesCache::Current()
{
    std::lock_guard lock(m_mutex);
    std::optional<FileSystem::Stamp> stamp = m_files.StampOf(m_path);
    if (m_loaded && stamp == m_stamp)
        return m_rules;
    // The stamp is the one taken before the read: an edit saved while the file was read
    // leaves another stamp, and is read at once, or by the next page should it go on.
    for (int read = 0; read < 3; ++read) {
        m_rules = std::make_shared<SiteRules>(LoadSiteRulesFrom(m_files, m_path));
        const std::optional<FileSystem::Stamp> after = m_files.StampOf(m_path);
        // The example written for a missing file is a change of its own, and does nothing.
        m_stamp = stamp ? stamp : after;
        if (after == m_stamp)
            break;
        stamp = after;
    }
    m_loaded = true;
    return m_rules;
}

} // namespace qw
