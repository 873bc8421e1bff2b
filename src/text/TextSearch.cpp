#include "text/TextSearch.h"

#include <algorithm>
#include <cstdint>

namespace qw {
namespace {

constexpr std::size_t npos = TextView::npos;

unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(TextView a, TextView b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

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

std::size_t FindFolded(TextView text, TextView sought, std::size_t from)
{
    for (std::size_t i = from; i < text.size();) {
        if (text.size() - i >= sought.size() && EqualIgnoringAsciiCase(text.substr(i, sought.size()), sought))
            return i;
        i += IsLeadByte(text[i]) ? 2 : 1;
    }
    return npos;
}

std::size_t FindFrom(TextView text, TextView sought, std::size_t from, bool ignoreCase)
{
    return ignoreCase ? FindFolded(text, sought, from) : FindExact(text, sought, from, from);
}

std::size_t CharLengthAt(TextView text, std::size_t offset)
{
    return IsLeadByte(text[offset]) ? 2 : 1;
}

} // namespace

int FindText(TextView text, TextView sought, int start, bool ignoreCase)
{
    const std::size_t begin = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
    if (begin >= text.size())
        return -1;
    if (sought.empty())
        return 1;
    const std::size_t hit = FindFrom(text, sought, begin, ignoreCase);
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

    // Walk forward from the first byte, as the character walk must, and keep the last hit.
    std::size_t last = npos;
    for (std::size_t hit = FindFrom(region, sought, 0, ignoreCase); hit != npos;) {
        last = hit;
        hit = FindFrom(region, sought, hit + CharLengthAt(region, hit), ignoreCase);
    }
    return last == npos ? -1 : static_cast<int>(last + 1);
}

} // namespace qw
