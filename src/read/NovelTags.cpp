/*
 * Collects a novel's facts from the og:novel meta tags near the top of a GBK page. ReadNovelTags
 * bounds the part to scan, matches each tag's folded name to a field, and stores its content after
 * DecodeEntities and trimming.
 */
#include "read/NovelTags.h"

#include "http/HeaderText.h"
#include "http/MetaTags.h"
#include "source/RuleText.h"
#include "text/CharacterReferences.h"
#include "text/CodePage.h"
#include "text/TextSearch.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qw {
namespace {

// A character of a tag's text in GBK: a no-break space is a blank to the reader (and GBK has
// none of its own).
std::string GbkCharacter(char32_t code)
{
    return code == 0xA0 ? std::string(" ") : Utf8ToAnsi(Utf8OfCodePoint(code));
}

} // namespace

Text DecodeEntities(TextView gbk)
{
    return DecodeCharacterReferences(gbk, {.write = GbkCharacter});
}

NovelTags ReadNovelTags(TextView page)
{
    // The offset found in the folded copy is used on the page itself, so folding must keep the
    // length. A "</head" beyond the first MiB counts as absent, and the scan then covers 256 KiB.
    const std::size_t headEnd = FoldedAscii(page.substr(0, std::min(page.size(), kHeadSearch))).find("</head");
    NovelTags tags;
    Text misspeltChapter;
    const TextView head = page.substr(0, headEnd == Text::npos ? kTagsWithoutHead : headEnd);
    for (const std::vector<MetaAttribute>& tag : ReadMetaTags(head)) {
        const Text* property = MetaValue(tag, "property");
        if (!property)
            property = MetaValue(tag, "name");
        const Text* content = MetaValue(tag, "content");
        if (!property || !content)
            continue;
        const Text name = FoldedAscii(TrimSpaces(*property));
        if (!name.starts_with("og:novel:"))
            continue;
        // "og:novel:" is 9 characters long, so "og:novel:status" leaves "status".
        const std::string_view key = std::string_view(name).substr(9);
        Text* field = key == "book_name"              ? &tags.bookName
                      : key == "author"               ? &tags.author
                      : key == "latest_chapter_name"  ? &tags.latestChapterName
                      : key == "lastest_chapter_name" ? &misspeltChapter
                      : key == "latest_chapter_url"   ? &tags.latestChapterUrl
                      : key == "update_time"          ? &tags.updateTime
                      : key == "status"               ? &tags.status
                                                      : nullptr;
        // A tag with an empty value leaves the field open for a later one. Decoding comes before
        // trimming so that an "&nbsp;" at either end, by then a space, is cut too.
        if (field && field->empty())
            *field = TrimSpaces(DecodeEntities(*content));
    }
    // The misspelt name is held apart until the end, so the correct spelling wins whichever comes
    // first in the page.
    if (tags.latestChapterName.empty())
        tags.latestChapterName = misspeltChapter;
    return tags;
}

} // namespace qw
