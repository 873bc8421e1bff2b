/*
 * Cuts, splits and replaces by markers, all on top of FindText and FindTextFromEnd, so a match
 * begins where a character begins. Those return 1-based positions with -1 for no match, while
 * substr takes 0-based offsets; hence the "- 1" after a search and the "+ 1" before one. Offsets
 * are kept in wider types and mostly narrowed through ClampToInt.
 */
#include "text/TextMarkers.h"

#include "text/TextSearch.h"

#include <cstdint>

namespace qw {
namespace {

// "#引号" in code page 936.
constexpr TextView kQuoteMarker = "#\xD2\xFD\xBA\xC5";

// Clamps a 64-bit position into the int range the search primitives take.
int ClampToInt(std::int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

} // namespace

Text ReplaceText(TextView text, TextView sought, TextView replacement, bool ignoreCase)
{
    // FindText reports an empty text at position 1 each time, so without this exit the loop below
    // would never advance.
    if (sought.empty())
        return Text(text);
    Text result;
    std::size_t copied = 0;
    for (int pos = FindText(text, sought, 1, ignoreCase); pos != -1;) {
        const std::size_t at = static_cast<std::size_t>(pos) - 1;
        result.append(text.substr(copied, at - copied));
        result.append(replacement);
        // The search resumes behind the match in the source text, so a replacement that contains
        // the sought text is not replaced again.
        copied = at + sought.size();
        pos = copied < text.size() ? FindText(text, sought, ClampToInt(std::int64_t(copied) + 1), ignoreCase) : -1;
    }
    result.append(text.substr(copied));
    return result;
}

Text ReplaceQuoteMarker(TextView marker)
{
    return ReplaceText(marker, kQuoteMarker, "\"");
}

// "a,,b" with a maxCount of 2 takes "a" and the empty piece, then stops: `pieces` holds only "a"
// and the result is 1.
int SplitNonEmpty(TextView text, TextView separator, int maxCount, std::vector<Text>& pieces)
{
    pieces.clear();
    if (separator.empty())
        separator = ",";
    if (maxCount < 0)
        return 0;

    int piecesTaken = 0;
    std::size_t pieceStart = 0;
    while (pieceStart < text.size() && (maxCount == 0 || piecesTaken < maxCount)) {
        const int pos = FindText(text, separator, ClampToInt(std::int64_t(pieceStart) + 1));
        const std::size_t pieceEnd = pos == -1 ? text.size() : static_cast<std::size_t>(pos) - 1;
        // Counted before the test for emptiness, because empty pieces use up maxCount too.
        ++piecesTaken;
        if (pieceEnd > pieceStart)
            pieces.emplace_back(text.substr(pieceStart, pieceEnd - pieceStart));
        if (pos == -1)
            break;
        pieceStart = pieceEnd + separator.size();
    }
    return static_cast<int>(pieces.size());
}

// "a,,b," gives "a", "" and "b": the loop ends once the last separator reaches the end of the
// text.
std::vector<Text> SplitItems(TextView text, TextView separator)
{
    std::vector<Text> items;
    if (separator.empty()) {
        if (!text.empty())
            items.emplace_back(text);
        return items;
    }
    std::size_t pieceStart = 0;
    while (pieceStart < text.size()) {
        const int pos = FindText(text, separator, static_cast<int>(pieceStart + 1));
        if (pos == -1) {
            items.emplace_back(text.substr(pieceStart));
            break;
        }
        const std::size_t pieceEnd = static_cast<std::size_t>(pos) - 1;
        items.emplace_back(text.substr(pieceStart, pieceEnd - pieceStart));
        pieceStart = pieceEnd + separator.size();
    }
    return items;
}

Text TextBefore(TextView text, TextView marker, int start, bool ignoreCase)
{
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    int pos;
    if (start < 0) {
        std::int64_t n = -std::int64_t{start};
        // -1 means the whole text, not all but one byte. With 10 bytes, -1 gives limit 11 and
        // searches all 10; -3 gives limit 8 and searches the first 7.
        if (n == 1)
            n = 0;
        pos = FindTextFromEnd(text, marker, ClampToInt(length - n + 1), ignoreCase);
    } else {
        pos = FindText(text, marker, start == 0 ? 1 : start, ignoreCase);
    }
    if (pos == -1)
        return {};
    return Text(text.substr(0, static_cast<std::size_t>(pos) - 1));
}

Text TextAfter(TextView text, TextView marker, int start, bool ignoreCase)
{
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    // The sign works the other way round from TextBefore: negative searches forward, zero or
    // positive backward. In "a=b=c" with marker "=", start 0 gives "c" and -1 gives "b=c".
    // Negating in 64 bits keeps the lowest int from overflowing.
    const int pos = start < 0 ? FindText(text, marker, ClampToInt(-std::int64_t{start}), ignoreCase)
                              : FindTextFromEnd(text, marker, ClampToInt(length - start + 1), ignoreCase);
    if (pos == -1)
        return {};
    return Text(text.substr(static_cast<std::size_t>(pos) - 1 + marker.size()));
}

Text TextBetween(TextView text, TextView left, TextView right, int start, bool ignoreCase)
{
    const Text leftMarker = ReplaceQuoteMarker(left);
    const Text rightMarker = ReplaceQuoteMarker(right);
    const int p = FindText(text, leftMarker, start, ignoreCase);
    if (p == -1)
        return {};
    // The 1-based position just after the left marker, measured on the marker with its quotes put
    // in, since that is what was found. For "<a>x</a>" between "<a>" and "</a>", p is 1, q is 4
    // and r is 5, which leaves the one byte "x".
    const std::int64_t q = std::int64_t{p} + static_cast<std::int64_t>(leftMarker.size());
    const int r = FindText(text, rightMarker, ClampToInt(q), ignoreCase);
    // An empty right marker is "found" at position 1, before the left one: nothing lies between.
    if (r == -1 || r < q)
        return {};
    return Text(text.substr(static_cast<std::size_t>(q) - 1, static_cast<std::size_t>(r - q)));
}

} // namespace qw
