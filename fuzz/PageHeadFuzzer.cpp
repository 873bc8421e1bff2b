// A page head read for its meta tags, its novel tags and its title: any bytes read in time
// linear in their length (scripts/fuzz gives each input one second), no tag holding more
// than its few attributes, and the name shown as plain text.
#include "FuzzInput.h"
#include "http/MetaTags.h"
#include "http/PageCharset.h"
#include "watch/BookCheck.h"
#include "read/NovelTags.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    for (const auto& tag : ReadMetaTags(page))
        fuzz::Require(tag.size() <= 32);
    (void)MetaCharsetLabel(page);
    const NovelTags tags = ReadNovelTags(page);
    fuzz::Require(tags.latestChapterName.size() <= page.size());
    const Text name = PageTitleName(page);
    for (const char c : name)
        fuzz::Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
}
