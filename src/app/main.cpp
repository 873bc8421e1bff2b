#include "app/DesktopShellOpener.h"
#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    qw::DesktopShellOpener opener;
    qw::MainWindow window(opener);
    window.OnMainWindowCreated();
    window.show();
    application.exec();
    return 0;
}
