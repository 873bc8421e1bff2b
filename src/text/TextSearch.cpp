#include "text/TextSearch.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace qw {
namespace {

constexpr std::size_t npos = TextView::npos;

// Finds the sought bytes with the library search and then checks that the hit begins a
// character. The byte after any byte below 0x80 always begins a character (such a byte
// is never a lead byte), and a run of bytes of 0x80 or more that starts on a character
// pairs up from its start; so the parity of that run decides. `anchor` is an offset known
// to begin a character, at or before `from`; scanning back never passes it, which keeps
// the whole search linear.
std::size_t FindExact(TextView text, TextView sought, std::size_t from, std::size_t anchor)
{
    while (from < text.size()) {
        const std::size_t hit = text.find(sought, from);
        if (hit == npos)
            return npos;
        std::size_t runStart = hit;
        while (runStart > anchor && IsLeadByte(text[runStart - 1]))
            --runStart;
        if ((hit - runStart) % 2 == 0)
            return hit;
        anchor = hit - 1; // a lead byte, so it begins a character
        from = hit + 1;
    }
    return npos;
}

std::size_t CharLengthAt(TextView text, std::size_t offset)
{
    return IsLeadByte(text[offset]) ? 2 : 1;
}

} // namespace

Text FoldedAscii(TextView text)
{
    Text folded(text);
    for (char& c : folded)
        c = FoldAscii(c);
    return folded;
}

int FindText(TextView text, TextView sought, int start, bool ignoreCase)
{
    const std::size_t begin = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (begin >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    if (ignoreCase)
        return FindText(FoldedAscii(text), FoldedAscii(sought), start, false);
    const std::size_t hit = FindExact(text, sought, begin, begin);
    return hit == npos ? -1 : static_cast<int>(hit + 1);
}

int FindTextFromEnd(TextView text, TextView sought, std::optional<int> limit, bool ignoreCase)
{
    std::size_t regionLength = text.size();
    if (limit) {
        const std::int64_t wanted = std::max<std::int64_t>(std::int64_t{*limit} - 1, 0);
        regionLength = std::min<std::size_t>(static_cast<std::size_t>(wanted), text.size());
    }
    const TextView region = text.substr(0, regionLength);
    if (sought.empty())
        return region.empty() ? -1 : 1;
    if (ignoreCase)
        return FindTextFromEnd(FoldedAscii(region), FoldedAscii(sought), std::nullopt, false);

    // Walk forward from the first byte, as the character walk must, and keep the last hit.
    std::size_t last = npos;
    for (std::size_t hit = FindExact(region, sought, 0, 0); hit != npos;) {
        last = hit;
        const std::size_t next = hit + CharLengthAt(region, hit);
        hit = FindExact(region, sought, next, next);
    }
    return last == npos ? -1 : static_cast<int>(last + 1);
}

} // namespace qw
