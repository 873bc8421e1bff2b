#include "http/MetaTags.h"

#include "text/TextSearch.h"

#include <algorithm>

namespace qw {
namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A tag keeps no more attributes than this; the rest are read over, so a tag that never
// closes costs the page's length once, not the number of attributes it would hold.
constexpr std::size_t kMaxAttributes = 32;

// The attributes of the tag whose name ends at `at`, up to its ">", as the HTML tokenizer
// reads them: a quoted value runs to its closing quote, the tag to the first ">" outside
// one, either to the end of the text when nothing closes it. `at` is left past the tag.
std::vector<MetaAttribute> ReadAttributes(std::string_view text, std::size_t& at)
{
    std::vector<MetaAttribute> attributes;
    while (at < text.size()) {
        while (at < text.size() && (Blank(text[at]) || text[at] == '/'))
            ++at;
        if (at >= text.size())
            break;
        if (text[at] == '>') {
            ++at;
            break;
        }
        const std::size_t nameStart = at;
        while (at < text.size() && !Blank(text[at]) && text[at] != '=' && text[at] != '>' && text[at] != '/')
            ++at;
        const std::size_t nameEnd = at;
        std::string_view value;
        while (at < text.size() && Blank(text[at]))
            ++at;
        if (at < text.size() && text[at] == '=') {
            ++at;
            while (at < text.size() && Blank(text[at]))
                ++at;
            if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                const char quote = text[at++];
                const std::size_t close = std::min(text.find(quote, at), text.size());
                value = text.substr(at, close - at);
                at = std::min(close + 1, text.size());
            } else {
                const std::size_t valueStart = at;
                while (at < text.size() && !Blank(text[at]) && text[at] != '>')
                    ++at;
                value = text.substr(valueStart, at - valueStart);
            }
        }
        if (nameEnd == nameStart)
            ++at; // a stray character: step over it
        else if (attributes.size() < kMaxAttributes)
            attributes.push_back({FoldedAscii(text.substr(nameStart, nameEnd - nameStart)), Text(value)});
    }
    return attributes;
}

} // namespace

std::vector<std::vector<MetaAttribute>> ReadMetaTags(std::string_view head)
{
    std::vector<std::vector<MetaAttribute>> tags;
    const Text folded = FoldedAscii(head);
    // The search goes on after the tag just read, never inside it: a "<meta" in an attribute
    // value is text, and each byte of the head is looked at a bounded number of times.
    std::size_t from = 0;
    for (std::size_t meta = folded.find("<meta"); meta != Text::npos; meta = folded.find("<meta", from)) {
        std::size_t at = meta + 5;
        from = at;
        if (at < head.size() && !Blank(head[at]) && head[at] != '/' && head[at] != '>')
            continue; // "<metadata>" and the like
        tags.push_back(ReadAttributes(head, at));
        from = at;
    }
    return tags;
}

const Text* MetaValue(const std::vector<MetaAttribute>& tag, std::string_view name)
{
    const auto found = std::find_if(tag.begin(), tag.end(), [name](const MetaAttribute& a) { return a.name == name; });
    return found == tag.end() ? nullptr : &found->value;
}

} // namespace qw
