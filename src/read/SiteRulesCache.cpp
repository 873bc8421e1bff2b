/*
 * Gives each cache its file's native path and loader; the path is worked out once, at
 * construction.
 */
#include "read/SiteRulesCache.h"

#include "read/BookSourceFile.h"
#include "storage/NativePath.h"

namespace qw {

SiteRulesCache::SiteRulesCache(FileSystem& files) : FollowedFile(files, NativePath(SiteRulesFile()), LoadSiteRulesFrom)
{
}

BookSourcesCache::BookSourcesCache(FileSystem& files)
    : FollowedFile(files, NativePath(BookSourcesFile()), LoadBookSourcesFrom)
{
}

} // namespace qw
