#include "text/Utf8OrGbk.h"

#include "text/CodePage.h"

namespace qw {

bool IsValidGbk(TextView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c <= 0x80)
            continue;
        if (c == 0xFF || p == end)
            return false;
        const unsigned char trail = *p++;
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    return true;
}

bool IsChineseTextCharacter(char32_t c)
{
    struct Range
    {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kRanges[] = {
        {0x00B7, 0x00B7},   // middle dot, as in names of foreign people
        {0x2000, 0x206F},   // general punctuation: dashes, ellipsis, curved quotes
        {0x2E80, 0x2FDF},   // radicals
        {0x3000, 0x30FF},   // CJK symbols and punctuation, kana
        {0x3400, 0x4DBF},   // ideographs, extension A
        {0x4E00, 0x9FFF},   // unified ideographs
        {0xF900, 0xFAFF},   // compatibility ideographs
        {0xFE30, 0xFE4F},   // CJK compatibility forms
        {0xFEFF, 0xFEFF},   // byte-order mark
        {0xFF00, 0xFFEF},   // full-width and half-width forms
        {0x20000, 0x3FFFF}, // ideographs, extensions B and later
    };
    for (const Range& range : kRanges) {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

bool ReadsAsUtf8(TextView bytes)
{
    bool nonAscii = false;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    if (!nonAscii || !IsValidUtf8(bytes))
        return false; // ASCII reads the same either way
    if (!IsValidGbk(bytes))
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Well-formed, so the lead byte gives the length and the rest are continuation bytes.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t point = c & (0x7F >> length);
        for (int i = 1; i < length; ++i)
            point = (point << 6) | (p[i] & 0x3F);
        if (!IsChineseTextCharacter(point))
            return false;
        p += length;
    }
    return true;
}

} // namespace qw
