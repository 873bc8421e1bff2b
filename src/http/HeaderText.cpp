/*
 * Cuts header blocks into lines at CR LF and lines at their first colon, and trims by whole GBK
 * characters. BuildRequestHeaders normalizes a block, when asked to, before it searches it,
 * because FindHeaderValue compares letter case. The functions share no state.
 */
#include "http/HeaderText.h"

#include "text/TextMarkers.h"
#include "text/TextSearch.h"

namespace qw {
namespace {

constexpr TextView kFullWidthSpace = "\xA1\xA1";

bool IsAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}

char Upper(char c)
{
    return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

Text TrimSpaces(TextView text)
{
    // Character starts, so that trailing A1 A1 is taken only when it is one character.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); i += IsLeadByte(text[i]) ? 2 : 1)
        starts.push_back(i);
    std::size_t first = 0;
    std::size_t last = starts.size(); // one past the last kept character
    const auto isSpace = [&](std::size_t index) {
        // The last character runs to the end of the text, so a lone lead byte there counts as one
        // byte.
        const TextView character =
            text.substr(starts[index], index + 1 < starts.size() ? starts[index + 1] - starts[index] : TextView::npos);
        return character == " " || character == kFullWidthSpace;
    };
    while (first < last && isSpace(first))
        ++first;
    while (last > first && isSpace(last - 1))
        --last;
    if (first == last)
        return {};
    const std::size_t begin = starts[first];
    const std::size_t end = last < starts.size() ? starts[last] : text.size();
    return Text(text.substr(begin, end - begin));
}

Text NormalizeHeaderNames(TextView block)
{
    Text result;
    for (const Text& line : SplitItems(block, "\r\n")) {
        const std::size_t colon = line.find(':');
        if (colon == Text::npos)
            continue;
        Text rewritten = line;
        for (std::size_t i = 0; i < colon; ++i) {
            // Stops at the colon, so "content-type: a-b" becomes "Content-Type: a-b" with its
            // value untouched.
            if (i == 0 || line[i - 1] == '-')
                rewritten[i] = Upper(line[i]);
        }
        result += rewritten;
        result += "\r\n";
    }
    // The check for an empty result keeps size() - 2 from wrapping around. BuildRequestHeaders
    // relies on the missing CR LF: it puts one before its cookie line.
    if (!result.empty())
        result.resize(result.size() - 2);
    return result;
}

Text CapitalizeFirst(TextView text)
{
    Text result(text);
    if (!result.empty())
        result[0] = Upper(result[0]);
    return result;
}

Text FindHeaderValue(TextView block, TextView name)
{
    const Text marker = Text(name) + ": ";
    for (const Text& line : SplitItems(block, "\r\n")) {
        // The first line with this prefix ends the search: for "Accept", an earlier
        // "Accept-Language: zh-cn" gives "".
        if (TextView(line).starts_with(name))
            return TextAfter(line, marker);
    }
    return {};
}

Text HeaderLineName(TextView line)
{
    const std::size_t colon = line.find(':');
    return colon == TextView::npos ? Text() : TrimSpaces(line.substr(0, colon));
}

Text HeaderLineValue(TextView line)
{
    const std::size_t colon = line.find(':');
    return colon == TextView::npos ? Text() : TrimSpaces(line.substr(colon + 1));
}

} // namespace qw
