#pragma once
// Whether a text is one well-formed JSON text (RFC 8259, white space around it allowed).
// Only a text that passes is ever handed to the engine, and then as data to JSON.parse,
// never as script. Nesting deeper than kMaxDepth is refused rather than risked.

#include <cstddef>
#include <string_view>

namespace qw {

struct JsonCheck
{
    bool wellFormed = false;
    std::size_t errorOffset = 0; ///< UTF-16 unit where the text stopped being JSON
};

constexpr int kMaxJsonDepth = 512;

JsonCheck CheckJsonText(std::u16string_view text);

} // namespace qw
