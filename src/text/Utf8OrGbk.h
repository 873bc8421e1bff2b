#pragma once
// Telling UTF-8 from GBK in bytes that came without a label we can trust: the watch list
// (saved by whatever editor the reader used) and pages whose declared charset their bytes
// contradict. A short GBK text is often well-formed UTF-8 as well ("小说" in GBK, D0 A1
// CB B5, reads as "С˵"), so validity alone cannot decide; when both readings are possible,
// the UTF-8 one must look like Chinese text.

#include "text/Text.h"

namespace qw {

/// Whether the bytes are well-formed GBK as the Windows 936 table reads it: ASCII, the
/// euro sign 80, and pairs of a lead byte 81..FE and a trail byte 40..7E or 80..FE.
bool IsValidGbk(TextView bytes);

/// Whether a character is one that Chinese text is made of: a CJK ideograph, CJK, general
/// or full-width punctuation, kana, the middle dot or the byte-order mark.
bool IsChineseTextCharacter(char32_t c);

/// Whether the bytes are to be read as UTF-8 rather than GBK: well-formed UTF-8 with at
/// least one non-ASCII character, and either not GBK at all, or, read as UTF-8, made of
/// nothing but Chinese text characters besides ASCII.
bool ReadsAsUtf8(TextView bytes);

} // namespace qw
