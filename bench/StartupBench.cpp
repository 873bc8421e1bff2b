// A whole start: the real window runs its startup sequence over a watch list of 200 books
// of about 120 KB from a loopback server, until every page is read and the first tick has
// stored what it saw. Prints wall time, CPU time and peak memory of the program's process.
//
//   bench_startup [--utf8]             measure one start, its pages served by a child process
//   bench_startup --serve S [--utf8]   only serve the 200 pages for S seconds; prints
//                                      "serving 200 pages at <base>" (bench/compare-urlwatch)
//   bench_startup --from BASE          measure one start against pages served elsewhere
//   --books N                          list N books instead of 200 (a start's fixed cost: 0)
//
// The pages are GBK and say so in their head, or with --utf8 UTF-8 and say so.
#include "ChildServer.h"
#include "LoopbackHttpServer.h"
#include "app/BookListView.h"
#include "app/CheckTimer.h"
#include "app/DesktopShellOpener.h"
#include "app/MainWindow.h"
#include "app/MediaTunePlayer.h"
#include "app/ProcessSetup.h"
#include "app/SessionBus.h"
#include "prompt/Prompt.h"
#include "storage/NativePath.h"
#include "watch/FetchEngine.h"
#include "watch/WatchList.h"

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

int g_books = 200;

bool g_utf8 = false;

std::string BookPage(int book)
{
    // 第一章 and 第…章 in the page's own charset.
    const std::string first = g_utf8 ? "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0" : "\xB5\xDA\xD2\xBB\xD5\xC2";
    const std::string before = g_utf8 ? "\xE7\xAC\xAC" : "\xB5\xDA";
    const std::string after = g_utf8 ? "\xE7\xAB\xA0" : "\xD5\xC2";
    std::string page = std::string("<html><head><meta charset=\"") + (g_utf8 ? "utf-8" : "gbk") +
                       "\"><title>book</title></head><body>\r\n";
    while (page.size() < 120 * 1024)
        page += "<li><a href=\"/book/" + std::to_string(book) + "/1.html\">" + first + "</a></li>\r\n";
    page += "<p><a href=\"/c/9\" target=\"_blank\">" + before + std::to_string(book) + after +
            "</a><i>&#183;</i><em class=\"time\">2026-12-15</em></p></body></html>";
    return page;
}

LoopbackHttpServer::Handler BookPages()
{
    return [](const RecordedRequest& r) {
        const std::size_t slash = r.requestLine.rfind('/', r.requestLine.find(" HTTP/"));
        const int book = std::atoi(r.requestLine.c_str() + slash + 1);
        return Reply{LoopbackHttpServer::Response("200 OK", {"Content-Type: text/html"}, BookPage(book))};
    };
}

// No box waits for a reader; the opener and the tune player are the program's own, so the
// start loads every library the program loads.
class NoReader final : public qw::Prompt
{
public:
    Result Ask(qw::TextView, Style, qw::TextView, int) override { return kTimedOut; }
};

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string from;
    int serveSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--utf8") == 0)
            g_utf8 = true;
        else if (std::strcmp(argv[i], "--serve") == 0 && i + 1 < argc)
            serveSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc)
            from = argv[++i];
        else if (std::strcmp(argv[i], "--books") == 0 && i + 1 < argc)
            g_books = std::atoi(argv[++i]);
    }
    if (serveSeconds > 0) {
        LoopbackHttpServer server(BookPages());
        std::printf("serving %d pages at http://127.0.0.1:%d\n", g_books, server.Port());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(serveSeconds));
        return 0;
    }
    int port = 0;
    const pid_t server = from.empty() ? qw::bench::ServeInChild(BookPages, port) : 0;
    const std::string base = from.empty() ? "http://127.0.0.1:" + std::to_string(port) : from;

    char home[] = "/tmp/quillwatch-startup-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    // Offscreen unless the caller chose a platform (bench/compare-urlwatch runs it on Xvfb).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The update notice asks a share service first; one that refuses at once stands for it.
    ::setenv("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1", 1);
    const std::string list = qw::NativePath(qw::WatchListFile());
    std::filesystem::create_directories(std::filesystem::path(list).parent_path());
    {
        std::ofstream out(list, std::ios::binary);
        for (int i = 1; i <= g_books; ++i)
            out << "\xCA\xE9" << i << "--" << base << "/info/" << i << "\r\n"; // 书<i>
    }

    const auto started = std::chrono::steady_clock::now();
    qw::SetUpAllocator(); // as the program's main does
    qw::AvoidFutileBusAutolaunch();
    QApplication application(argc, argv);
    qw::SetUpProcess(application); // as the program's main does
    qw::DesktopShellOpener opener;
    qw::MediaTunePlayer player;
    NoReader noReader;
    qw::MainWindow window(opener, player, &noReader);
    window.show();
    window.OnMainWindowCreated();
    QEventLoop loop;
    window.Engine()->SetWentIdle([&] { loop.quit(); });
    if (window.Engine()->Busy())
        loop.exec();
    Q_EMIT window.Timer().Tick();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    int filled = 0;
    for (int row = 0; row < window.BookList().RowCount(); ++row)
        filled += window.BookList().CellText(row, 2).empty() ? 0 : 1;
    std::printf("books %d, rows filled %d\nwall %.3f s\ncpu %.3f s (user %.3f, system %.3f)\npeak memory %ld KiB\n",
                g_books, filled, wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), Seconds(usage.ru_utime),
                Seconds(usage.ru_stime), usage.ru_maxrss);
    if (server > 0)
        qw::bench::StopChild(server);
    std::filesystem::remove_all(home);
    return filled == g_books ? 0 : 1;
}
