/*
 * Vets an address by parsing it strictly with QUrl.
 */
#include "text/WebAddress.h"

#include <QUrl>

namespace qw {

QString WebPageAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A bare "example.org" parses as a path, with neither scheme nor host: refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return trimmed;
}

} // namespace qw
