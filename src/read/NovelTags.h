#pragma once
// The novel facts many Chinese novel sites put in their page head for search engines, as
// Open Graph meta tags (og:novel:book_name, og:novel:latest_chapter_name and so on). Sites
// write them in many ways: property= or name=, either quote or none, content before or
// after the name, entities in the value, and now and then "lastest" for "latest". Reading
// them lets the watch follow a site that no rule was written for.

#include "text/Text.h"

#include <cstddef>

namespace qw {

struct NovelTags
{
    Text bookName; ///< GBK, entities decoded, blanks at either end trimmed; "" when absent
    Text author;
    Text latestChapterName;
    Text latestChapterUrl;
    Text updateTime;
    Text status;
};

/// How far "</head>" is looked for: a real head ends within some kilobytes, and a page that
/// hides it deeper is read no further for it, so a hostile page costs a bounded look.
inline constexpr std::size_t kHeadSearch = std::size_t{1} << 20;
/// How much of a page without "</head>" is read for tags: sites that leave the head open
/// still put their meta tags near the top.
inline constexpr std::size_t kTagsWithoutHead = std::size_t{256} << 10;

/// The og:novel tags of a page (GBK text), read from its meta tags before "</head>" (the
/// first 256 KiB when it has none). The first tag of each name with a value counts.
NovelTags ReadNovelTags(TextView page);

/// An attribute value's text with its character references decoded: numeric ones and the
/// named ones pages use in titles (&amp; &lt; &gt; &quot; &apos; &nbsp; &middot; and a few
/// more); a character GBK lacks becomes "?". An unknown or unfinished reference stays as
/// written.
Text DecodeEntities(TextView gbk);

} // namespace qw
