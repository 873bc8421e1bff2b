#include "app/DesktopShellOpener.h"
#include "app/MainWindow.h"
#include "app/MediaTunePlayer.h"
#include "app/ProcessSetup.h"
#include "app/SessionBus.h"
#include "shelf/ShelfImport.h"
#include "storage/DirectoryTree.h"
#include "storage/LocalFileSystem.h"
#include "storage/ProgramPaths.h"
#include "storage/XdgEnvironment.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// `quillwatch --import FILE`: the shelf import without a window, for scripts. The summary goes
// to standard output; the status is 1 when nothing could be imported, 2 for a wrong call.
int ImportWithoutWindow(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: quillwatch --import <backup.zip | bookshelf.json>\n", stderr);
        return 2;
    }
    QCoreApplication application(argc, argv);
    qw::MakeDirectoryTree(qw::DataFolder());
    const qw::ShelfImport result = qw::ImportShelf(qw::LocalFiles(), argv[2]);
    const std::string summary = qw::ShelfImportSummary(result) + "\n";
    std::fwrite(summary.data(), 1, summary.size(), stdout);
    return result.NothingImported() ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    qw::SetUpAllocator();
    qw::DropRelativeXdgPaths();
    if (argc >= 2 && std::strcmp(argv[1], "--import") == 0)
        return ImportWithoutWindow(argc, argv);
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
