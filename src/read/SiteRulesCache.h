#pragma once
// The sites' reading rules as the workers read them: the file is looked at (its stamp) before
// each page is read and read again only when it changed, on the worker that needs it, never
// on the window's thread. An edit counts from the next page read.

#include "read/SiteRules.h"
#include "storage/FileSystem.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qw {

class SiteRulesCache
{
public:
    /// Made on the thread that knows the data folder; `files` must be safe to use from the
    /// workers (the local file system is).
    explicit SiteRulesCache(FileSystem& files);

    /// The rules as the file holds them now. Safe from any thread.
    std::shared_ptr<const SiteRules> Current();

private:
    FileSystem& m_files;
    const std::string m_path;
    std::mutex m_mutex;
    bool m_loaded = false;
    std::optional<FileSystem::Stamp> m_stamp;
    std::shared_ptr<const SiteRules> m_rules;
};

} // namespace qw
