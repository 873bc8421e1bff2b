/*
 * Shows the update questions as timed boxes without an explicit owner and opens web addresses in
 * the default browser.
 */
#include "app/DesktopUpdateUi.h"

#include "app/TimedMessageBox.h"

#include <QDesktopServices>
#include <QUrl>

namespace qw {

Prompt::Result DesktopUpdateUi::Ask(TextView text, Style style, TextView title, int timeoutMs)
{
    return static_cast<Result>(ShowTimedMessage(text, style, Text(title), std::nullopt, timeoutMs));
}

void DesktopUpdateUi::OpenAddress(const std::string& address)
{
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
    // Other schemes are dropped silently; QUrl keeps the scheme in lower case, so "HTTPS:" passes
    // too.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

} // namespace qw
