#include "watch/SiteRulesCache.h"

#include "storage/NativePath.h"

namespace qw {

SiteRulesCache::SiteRulesCache(FileSystem& files)
    : m_files(files), m_path(NativePath(SiteRulesFile())), m_rules(std::make_shared<SiteRules>())
{
}

std::shared_ptr<const SiteRules> SiteRulesCache::Current()
{
    std::lock_guard lock(m_mutex);
    const std::optional<FileSystem::Stamp> stamp = m_files.StampOf(m_path);
    if (m_loaded && stamp == m_stamp)
        return m_rules;
    m_rules = std::make_shared<SiteRules>(LoadSiteRulesFrom(m_files, m_path));
    // The example written for a missing file is a change of its own, and does nothing.
    m_stamp = m_files.StampOf(m_path);
    m_loaded = true;
    return m_rules;
}

} // namespace qw
