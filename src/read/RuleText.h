#pragma once
// Small text steps the book sources' rules share.

#include <string_view>

namespace qw {

/// `text` without the characters up to U+0020 at either end, as the sources trim a rule.
inline std::string_view TrimmedBlanks(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

} // namespace qw
