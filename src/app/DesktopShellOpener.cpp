#include "app/DesktopShellOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace qw {

bool DesktopShellOpener::OpenFile(const std::string& nativePath, const std::string&, ShowCommand)
{
    // The default handler gets no arguments and no window state: the desktop offers neither.
    const QString path = QString::fromUtf8(nativePath.data(), static_cast<qsizetype>(nativePath.size()));
    if (!QFileInfo(path).isFile())
        return false; // a desktop would show its own error box; the program stays silent
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopShellOpener::OpenAddress(const std::string& url)
{
    return QDesktopServices::openUrl(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
}

} // namespace qw
