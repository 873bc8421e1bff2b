#pragma once
// Tests write Chinese texts in UTF-8 for readability; the program works in GBK.

#include "text/CodePage.h"

namespace qw::test {

inline Text Gbk(std::string_view utf8)
{
    return EncodeFromUtf16(DecodeToUtf16(utf8, kCodePageUtf8), kCodePageGbk);
}

} // namespace qw::test
