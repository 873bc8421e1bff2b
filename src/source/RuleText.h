#pragma once
// Small text steps the reading layers share.

#include "text/Text.h"

#include <charconv>
#include <cmath>
#include <string>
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

/// A number as the sources' reader prints it: a whole number without a fraction ("40"),
/// another in its shortest form ("2.5").
inline std::string NumberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace qw
