/*
 * Converts between GBK text and QString by way of UTF-16, handing over explicit lengths;
 * EncodeFromUtf16 cuts at the first NUL unit.
 */
#include "text/QtText.h"

#include "text/CodePage.h"

namespace qw {

QString ToQString(TextView gbk)
{
    const std::u16string wide = DecodeToUtf16(gbk, kCodePageGbk);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

Text FromQString(const QString& text)
{
    return EncodeFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
        kCodePageGbk);
}

} // namespace qw
