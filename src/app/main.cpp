#include "app/DesktopShellOpener.h"
#include "app/MainWindow.h"
#include "app/MediaTunePlayer.h"
#include "http/TransferHooks.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Page fetches block this thread; they hand the window its events while they wait, and
    // stop at once when the reader closes the window.
    qw::SetProcessPendingEventsHook([] { QCoreApplication::processEvents(); });
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, [] { qw::SetTransfersAborted(true); });

    qw::DesktopShellOpener opener;
    qw::MediaTunePlayer player;
    qw::MainWindow window(opener, player);
    // Shown first, so the reader sees the rows fill in and can close the window at any time.
    window.show();
    window.OnMainWindowCreated();
    if (window.isVisible())
        application.exec();
    return 0;
}
