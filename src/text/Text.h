#pragma once
// The program's two kinds of text. `Text` holds code-page 936 (GBK) bytes, as every
// text inside the program does; it never holds a zero byte, so its length is the
// length of the NUL-terminated text it stands for. `ByteBuffer` holds raw bytes,
// for instance UTF-16LE code units on their way to or from a conversion.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

using Text = std::string;
using TextView = std::string_view;
using ByteBuffer = std::vector<std::uint8_t>;

/// Bytes from outside (files, the network) become a text up to their first zero byte,
/// the way a NUL-terminated reader would see them.
Text TextFromBytes(std::string_view bytes);

/// A byte of 0x80 or more starts a two-byte character.
constexpr bool IsLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

} // namespace qw
