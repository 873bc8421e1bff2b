#pragma once
// Cuts one fuzzer input into the several texts a function takes. A text never holds a
// zero byte, so zero bytes are the cuts; missing pieces are empty.

#include "text/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace qw::fuzz {

inline std::vector<Text> Pieces(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<Text> pieces(count);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t cut = i + 1 == count ? std::string_view::npos : rest.find('\0');
        pieces[i] = TextFromBytes(rest.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return pieces;
}

/// A property the fuzzer must never break; a broken one is reported like a crash.
inline void Require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace qw::fuzz
