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

/// A byte of 0x80 or more starts a two-byte character. A character GBK lacks is kept as
/// GB18030 writes it, in four bytes: a lead byte and a digit, twice, which a scan by lead
/// bytes steps over as two characters without ever taking the digits for text.
constexpr bool IsLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

/// The length of the character at `at`: 4 for GB18030's four bytes, 2 for a lead byte and
/// its trail (0x40 to 0xFE, never DEL), else 1 (a lead byte without a trail stands alone).
constexpr std::size_t CharLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
    const auto digit = [](unsigned char c) { return c >= 0x30 && c <= 0x39; };
    if (!lead(byte(at)))
        return 1;
    if (digit(byte(at + 1)) && lead(byte(at + 2)) && digit(byte(at + 3)))
        return 4;
    const unsigned char trail = byte(at + 1);
    return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
}

/// One Unicode code point as UTF-8.
inline std::string Utf8OfCodePoint(char32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

} // namespace qw
