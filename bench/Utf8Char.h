#pragma once
// One character of the Basic Multilingual Plane above U+07FF (a Chinese one, say) in UTF-8,
// for the benchmarks' made-up pages.

#include <string>

namespace qw::bench {

inline std::string Utf8Char(int codePoint)
{
    std::string out;
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
    return out;
}

} // namespace qw::bench
