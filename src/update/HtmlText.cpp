#include "update/HtmlText.h"

#include "text/CodePage.h"

#include <QRegularExpression>
#include <QString>
#include <QTextDocumentFragment>

namespace qw {

Text HtmlToText(TextView html)
{
    const std::u16string wide = DecodeToUtf16(html, kCodePageGbk);
    QString fragment = QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
    // Script and style bodies are not visible text; the rich-text parser would show them.
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b[^>]*>.*?(</\\1\\s*>|$)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    fragment.remove(hidden);
    QString text = QTextDocumentFragment::fromHtml(fragment).toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return EncodeFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
        kCodePageGbk);
}

} // namespace qw
