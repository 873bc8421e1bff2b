#pragma once
// The sites' reading rules (站点规则.ini) and the book sources (书源.json) as the workers read
// them: each followed as its file changes.

#include "read/FollowedFile.h"
#include "read/SiteRules.h"
#include "source/BookSources.h"

namespace qw {

class SiteRulesCache : public FollowedFile<SiteRules>
{
public:
    /// Made on the thread that knows the data folder.
    explicit SiteRulesCache(FileSystem& files);
};

class BookSourcesCache : public FollowedFile<BookSources>
{
public:
    explicit BookSourcesCache(FileSystem& files);
};

} // namespace qw
