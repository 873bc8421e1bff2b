#include "read/NovelTags.h"

#include "http/HeaderText.h"
#include "http/MetaTags.h"
#include "source/RuleText.h"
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

std::optional<char32_t> NamedReference(std::string_view name)
{
    struct Named
    {
        std::string_view name;
        char32_t code;
    };
    static constexpr Named kNamed[] = {
        {"amp", U'&'},     {"lt", U'<'},      {"gt", U'>'},      {"quot", U'"'},    {"apos", U'\''},
        {"nbsp", 0xA0},    {"middot", 0xB7},  {"mdash", 0x2014}, {"ndash", 0x2013}, {"hellip", 0x2026},
        {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"times", 0xD7},
    };
    for (const Named& named : kNamed) {
        if (named.name == name)
            return named.code;
    }
    return std::nullopt;
}

} // namespace

Text DecodeEntities(TextView gbk)
{
    Text out;
    out.reserve(gbk.size());
    for (std::size_t at = 0; at < gbk.size();) {
        const std::size_t amp = gbk.find('&', at);
        out.append(gbk.substr(at, amp == TextView::npos ? TextView::npos : amp - at));
        if (amp == TextView::npos)
            break;
        // A reference is short: the ";" is looked for only as far as the longest could reach,
        // so a text of "&" is read once, not once for each "&".
        const std::size_t semicolon = gbk.substr(amp, 13).find(';');
        at = amp + 1;
        if (semicolon == TextView::npos) {
            out += '&';
            continue;
        }
        const TextView name = gbk.substr(amp + 1, semicolon - 1);
        std::optional<char32_t> code;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const TextView digits = name.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() && value > 0 &&
                value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                code = value;
        } else {
            code = NamedReference(name);
        }
        if (!code) {
            out += '&';
            continue;
        }
        // A no-break space is a blank to the reader, and GBK has none of its own.
        out += *code == 0xA0 ? Text(" ") : Utf8ToAnsi(Utf8OfCodePoint(*code));
        at = amp + semicolon + 1;
    }
    return out;
}

NovelTags ReadNovelTags(TextView page)
{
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
        const std::string_view key = std::string_view(name).substr(9);
        Text* field = key == "book_name"              ? &tags.bookName
                      : key == "author"               ? &tags.author
                      : key == "latest_chapter_name"  ? &tags.latestChapterName
                      : key == "lastest_chapter_name" ? &misspeltChapter
                      : key == "latest_chapter_url"   ? &tags.latestChapterUrl
                      : key == "update_time"          ? &tags.updateTime
                      : key == "status"               ? &tags.status
                                                      : nullptr;
        if (field && field->empty())
            *field = TrimSpaces(DecodeEntities(*content));
    }
    if (tags.latestChapterName.empty())
        tags.latestChapterName = misspeltChapter;
    return tags;
}

} // namespace qw
