#pragma once
// A text and a number, built by appending: GCC 12 warns falsely (-Wrestrict) about
// "text" + std::string in -O2 builds.

#include <string>

namespace qw::bench {

inline std::string Numbered(const char* prefix, long long number)
{
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

} // namespace qw::bench
