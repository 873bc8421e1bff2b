#include "update/HtmlText.h"

#include "text/QtText.h"

#include <QRegularExpression>
#include <QString>
#include <QTextDocumentFragment>

namespace qw {

Text HtmlToText(TextView html)
{
    QString fragment = ToQString(html);
    // Script and style bodies are not visible text; the rich-text parser would show them.
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b[^>]*>.*?(</\\1\\s*>|$)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    fragment.remove(hidden);
    QString text = QTextDocumentFragment::fromHtml(fragment).toPlainText();
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return FromQString(text);
}

} // namespace qw
