#include "app/DesktopShellOpener.h"
#include "app/MainWindow.h"
#include "app/MediaTunePlayer.h"
#include "app/ProcessSetup.h"
#include "app/SessionBus.h"
#include "storage/XdgEnvironment.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    qw::SetUpAllocator();
    qw::DropRelativeXdgPaths();
    qw::AvoidFutileBusAutolaunch();
    QApplication application(argc, argv);
    qw::SetUpProcess(application);
    qw::DesktopShellOpener opener;
    qw::MediaTunePlayer player;
    qw::MainWindow window(opener, player);
    // Shown first, so the reader sees the rows fill in and can close the window at any time.
    window.show();
    if (!window.OnMainWindowCreated())
        return 0; // the skin library could not be put in place; the reader has been told
    if (window.isVisible() || window.KeptInTray())
        application.exec();
    return 0;
}
