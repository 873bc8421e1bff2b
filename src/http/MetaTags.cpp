#include "http/MetaTags.h"

#include "text/TextSearch.h"

#include <algorithm>

namespace qw {
namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The attributes of the tag whose name ends at `at`, up to its ">".
std::vector<MetaAttribute> ReadAttributes(std::string_view text, std::size_t at)
{
    std::vector<MetaAttribute> attributes;
    while (at < text.size()) {
        while (at < text.size() && (Blank(text[at]) || text[at] == '/'))
            ++at;
        if (at >= text.size() || text[at] == '>')
            break;
        const std::size_t nameStart = at;
        while (at < text.size() && !Blank(text[at]) && text[at] != '=' && text[at] != '>' && text[at] != '/')
            ++at;
        MetaAttribute attribute{FoldedAscii(text.substr(nameStart, at - nameStart)), {}};
        while (at < text.size() && Blank(text[at]))
            ++at;
        if (at < text.size() && text[at] == '=') {
            ++at;
            while (at < text.size() && Blank(text[at]))
                ++at;
            if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                const char quote = text[at++];
                const std::size_t close = std::min(text.find(quote, at), text.size());
                attribute.value = Text(text.substr(at, close - at));
                at = close + 1;
            } else {
                const std::size_t valueStart = at;
                while (at < text.size() && !Blank(text[at]) && text[at] != '>')
                    ++at;
                attribute.value = Text(text.substr(valueStart, at - valueStart));
            }
        }
        if (attribute.name.empty())
            ++at; // a stray character: step over it
        else
            attributes.push_back(std::move(attribute));
    }
    return attributes;
}

} // namespace

std::vector<std::vector<MetaAttribute>> ReadMetaTags(std::string_view head)
{
    std::vector<std::vector<MetaAttribute>> tags;
    const Text folded = FoldedAscii(head);
    for (std::size_t meta = folded.find("<meta"); meta != Text::npos; meta = folded.find("<meta", meta + 1)) {
        const std::size_t at = meta + 5;
        if (at < head.size() && !Blank(head[at]) && head[at] != '/' && head[at] != '>')
            continue; // "<metadata>" and the like
        tags.push_back(ReadAttributes(head, at));
    }
    return tags;
}

const Text* MetaValue(const std::vector<MetaAttribute>& tag, std::string_view name)
{
    const auto found = std::find_if(tag.begin(), tag.end(), [name](const MetaAttribute& a) { return a.name == name; });
    return found == tag.end() ? nullptr : &found->value;
}

} // namespace qw
