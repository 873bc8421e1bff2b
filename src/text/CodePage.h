#pragma once
// Code-page conversions at the places where text leaves the program's GBK world: UTF-16
// for Qt and the regular expressions, UTF-8 for file names, libcurl and the network. A
// UTF-16 buffer carries one NUL code unit at its end, and characters a code page cannot
// hold become its default character "?", as the program's stored texts always had them.

#include "text/Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace qw {

constexpr int kCodePageGbk = 936;
constexpr int kCodePageUtf8 = 65001;

/// GBK text to UTF-16LE followed by one NUL unit; "" gives an empty buffer.
ByteBuffer AnsiToWide(TextView text, bool withoutTerminator = false);

/// UTF-16LE (up to its first NUL unit, terminated or not) to a code page; 0 means the
/// system's ANSI code page, which is 936 here.
Text WideToAnsi(const ByteBuffer& wide, int codePage = 0);

/// UTF-8 bytes to GBK text.
Text Utf8ToAnsi(TextView utf8);

/// GBK text to UTF-8 bytes: the one way program text leaves for libcurl, addresses, the
/// network and the desktop.
std::string AnsiToUtf8(TextView text);

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
/// U+10FFFF).
bool IsValidUtf8(TextView bytes);

/// Native UTF-16 of a code-page text, without terminator; the form the GUI and the
/// file system edge need.
std::u16string DecodeToUtf16(TextView text, int codePage = kCodePageGbk);

/// All of `bytes` (zero bytes included), read with the ICU converter of that name, as
/// text of a code page, cut at its first NUL character; nothing when ICU has no such
/// converter. Characters the code page lacks become "?", as everywhere.
std::optional<Text> ConvertToCodePage(std::string_view bytes, const char* converterName, int codePage = kCodePageGbk);

/// All of `bytes` (zero bytes included) read with the ICU converter of that name, straight
/// into UTF-16; nothing when ICU has no such converter. Bytes the charset does not define
/// become U+FFFD.
std::optional<std::u16string> DecodeWithConverter(std::string_view bytes, const char* converterName);

/// Well-formed UTF-8 (as IsValidUtf8 reads it) into UTF-16 in one pass; nothing as soon as a
/// byte shows that it is not, so a page in another charset costs only the bytes up to there.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes);

/// Where the first NUL unit of `text` is; its size when it has none. Eight bytes at a time:
/// a page of a few hundred thousand units is looked through several times on its way.
std::size_t FirstNulUnit(std::u16string_view text);

/// Code-page text of native UTF-16, cut at the first NUL unit.
Text EncodeFromUtf16(std::u16string_view wide, int codePage = kCodePageGbk);

} // namespace qw
