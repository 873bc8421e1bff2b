/*
 * Filters control characters out of GBK or UTF-8 text, or spells them out. The three public
 * functions share one pattern: measure the character at the current offset, decide whether to
 * drop, replace or copy it, then step over its whole length. Stepping by characters keeps a cut
 * from falling inside one and keeps trail bytes from being judged on their own.
 */
#include "text/ShownText.h"

#include <algorithm>
#include <cstdio>

namespace qw {
namespace {

bool IsC0OrDel(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool IsBlankControl(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

// The length of the UTF-8 sequence that starts at `at` when it is well formed enough to
// keep whole (lead byte and continuation bytes); 1 otherwise.
std::size_t Utf8Length(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                               : lead >= 0xE0                ? 3
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                                                             : 1;
    // A sequence cut off by the end of the text counts as single bytes, which also keeps the loop
    // below within bounds.
    if (length == 1 || at + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

// A C1 control: U+0080 to U+009F, written C2 80 to C2 9F.
bool IsC1(std::string_view text, std::size_t at, std::size_t length)
{
    // The lower bound needs no test: a length of 2 means Utf8Length has already seen a
    // continuation byte, 0x80 or more. C2 9B is a C1 control, C2 A0 is not.
    return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

} // namespace

Text ShownText(TextView gbk, std::size_t maxChars)
{
    Text shown;
    // Room for two-byte characters, 400 bytes at the default cap; four-byte ones may make the
    // string grow.
    shown.reserve(std::min(gbk.size(), maxChars * 2));
    std::size_t chars = 0;
    for (std::size_t at = 0; at < gbk.size() && chars < maxChars;) {
        const auto c = static_cast<unsigned char>(gbk[at]);
        const std::size_t length = CharLength(gbk, at);
        if (length == 1 && IsC0OrDel(c)) {
            if (IsBlankControl(c)) {
                shown += ' ';
                ++chars;
            }
            // A control that is dropped outright does not count towards maxChars; one turned into
            // a blank does.
            ++at;
            continue;
        }
        shown.append(gbk.substr(at, length));
        at += length;
        ++chars;
    }
    return shown;
}

std::string ShownUtf8(std::string_view utf8, std::size_t maxChars)
{
    std::string shown;
    shown.reserve(std::min(utf8.size(), maxChars * 4));
    std::size_t chars = 0;
    for (std::size_t at = 0; at < utf8.size() && chars < maxChars;) {
        const std::size_t length = Utf8Length(utf8, at);
        const auto c = static_cast<unsigned char>(utf8[at]);
        if ((length == 1 && IsC0OrDel(c)) || IsC1(utf8, at, length)) {
            // A C1 control has length 2, so it vanishes without leaving a blank.
            if (length == 1 && IsBlankControl(c)) {
                shown += ' ';
                ++chars;
            }
            at += length;
            continue;
        }
        shown.append(utf8.substr(at, length));
        at += length;
        ++chars;
    }
    return shown;
}

std::string EscapedControls(std::string_view utf8)
{
    std::string escaped;
    escaped.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = Utf8Length(utf8, at);
        const auto c = static_cast<unsigned char>(utf8[at]);
        char code[8];
        if (length == 1 && IsC0OrDel(c) && c != '\t') {
            std::snprintf(code, sizeof code, "\\x%02x", c);
            escaped += code;
        } else if (IsC1(utf8, at, length)) {
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(utf8[at + 1]));
            escaped += code;
        } else {
            escaped.append(utf8.substr(at, length));
        }
        at += length;
    }
    return escaped;
}

} // namespace qw
