// A page decoded once into UTF-16 reads as the page made into GBK program text read before:
// the same encoding, and the same characters once both have passed through GBK (where a
// character GBK lacks is "?" either way), for any body under any label.
#include "FuzzInput.h"
#include "http/PageCharset.h"
#include "text/CodePage.h"

#include <array>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    static constexpr std::array<const char*, 14> kLabels = {
        "",       "utf-8",       "gbk",         "gb2312",   "gb18030",        "big5",         "shift_jis",
        "euc-kr", "iso-8859-16", "replacement", "utf-16le", "x-user-defined", "windows-1252", "no-such-label"};
    if (size == 0)
        return 0;
    const std::string label = kLabels[data[0] % kLabels.size()];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string encoding = PageCharset(body, label);
    const Text before = PageText(body, encoding);
    const DecodedPage now = DecodePage(body, label);
    fuzz::Require(now.encoding == encoding);
    fuzz::Require(now.text.find(u'\0') == std::u16string::npos);
    const auto throughGbk = [](const std::u16string& text) {
        return DecodeToUtf16(EncodeFromUtf16(text, kCodePageGbk), kCodePageGbk);
    };
    fuzz::Require(throughGbk(now.text) == throughGbk(DecodeToUtf16(before, kCodePageGbk)));
    return 0;
}
