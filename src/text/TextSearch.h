#pragma once
// The two search primitives every marker helper rests on. Both walk a GBK text one
// character at a time, so a marker is found only where a character begins: the
// backslash in the bytes 81 5C is the second half of a character, not a backslash.
// Positions are 1-based; -1 means not found.

#include "text/Text.h"

#include <optional>

namespace qw {

/// First occurrence at or after `start` (values below 1 mean 1). With `ignoreCase` only
/// the ASCII letters are folded.
int FindText(TextView text, TextView sought, int start = 1, bool ignoreCase = false);

/// An ASCII letter in lower case; every other byte, GBK bytes included, as it is.
constexpr char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The text with its ASCII letters in lower case. Bytes of 0x80 or more stay, so character
/// starts are the same in the folded text.
Text FoldedAscii(TextView text);

/// Last occurrence lying wholly within the first `limit` - 1 bytes (the whole text when
/// `limit` is absent).
int FindTextFromEnd(TextView text, TextView sought, std::optional<int> limit = std::nullopt, bool ignoreCase = false);

} // namespace qw
