#include "app/ProcessSetup.h"

#include "app/ButtonTexts.h"
#include "http/TransferHooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>

#include <malloc.h>

namespace qw {
namespace {

bool g_keptInTray = false; // the window's thread alone reads and sets it

} // namespace

void SetKeptInTray(bool kept)
{
    g_keptInTray = kept;
    QGuiApplication::setQuitOnLastWindowClosed(!kept);
}

void SetUpAllocator()
{
    // Each book page passes through several buffers of a few hundred kilobytes. By default
    // glibc maps such buffers fresh and unmaps them when freed, so every page pays for
    // faulting them in again; keeping them on the heap makes a start over many books take
    // less than half the CPU time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // One heap for every thread. With a heap per thread, each worker that ever read a page
    // keeps that page's buffers to itself; the threads seldom allocate at the same moment.
    // glibc fixes the number when the second thread first allocates, hence before any starts.
    mallopt(M_ARENA_MAX, 1);
}

void SetUpProcess(QApplication& application)
{
    InstallChineseButtonTexts(application);
    // Page fetches block this thread; they hand the window its events while they wait, and
    // stop at once when the reader closes the window. A fetch asks after every header line;
    // handling events more often than once a frame only repaints the list for nothing.
    SetProcessPendingEventsHook([clock = QElapsedTimer(), windowSeen = false]() mutable {
        if (clock.isValid() && clock.elapsed() < 16)
            return;
        QCoreApplication::processEvents();
        clock.start();
        // Before the event loop runs, Qt does not announce that the last window closed; the
        // startup's transfers notice it here instead.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool visible = std::any_of(windows.begin(), windows.end(), [](QWindow* w) { return w->isVisible(); });
        if (visible || g_keptInTray)
            windowSeen = true;
        else if (windowSeen)
            SetTransfersAborted(true);
    });
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, [] {
        if (!g_keptInTray)
            SetTransfersAborted(true);
    });
}

} // namespace qw
