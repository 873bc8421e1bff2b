// A day of the running program in a minute: 2,000 re-check rounds over 50 books on four
// loopback hosts, one after another, each followed by a tick of the watch, with a new
// chapter (an alert answered OK, a store write) every tenth round. Resident memory,
// threads, open files and the data folder's files after round 100 and after round 2,000.
#include "BenchHome.h"
#include "ChildServer.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "Numbered.h"
#include "OkReader.h"
#include "storage/DirectoryTree.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using qw::bench::Numbered;

using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

constexpr int kHosts = 4;
constexpr int kBooks = 50;
constexpr int kRounds = 2000;

LoopbackHttpServer::Handler Pages()
{
    // Book 0's chapter moves on every tenth round (the child counts its requests for it).
    auto bookZeroAsked = std::make_shared<int>(0);
    // The count is held by a shared_ptr captured by value, so copies of this handler keep using
    // one count after Pages() has returned.
    return [bookZeroAsked](const RecordedRequest& r) {
        // Cuts out the path, relying on a four-character "GET " in front: in "GET /info/0
        // HTTP/1.1" the next space is at 11, so 11 - 4 = 7 characters, "/info/0", are kept.
        const std::string path = r.requestLine.substr(4, r.requestLine.find(' ', 4) - 4);
        std::string chapter = path;
        // Integer division holds the number for ten requests: the first ten give 0, the eleventh
        // gives 1. Any other book's chapter is just its path and never changes.
        if (path == "/info/0")
            chapter += Numbered("-", (*bookZeroAsked)++ / 10);
        std::string page(16 * 1024, ' ');
        page += "<a href=\"/c\" target=\"_blank\">" + chapter + "</a><i>&#183;</i><em class=\"time\">t</em>";
        return Reply{LoopbackHttpServer::Response("200 OK", {}, page)};
    };
}

long StatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches the name only at the start of a line. stol skips the blanks after it and stops
        // at the unit, so "VmRSS:   1234 kB" gives 1234.
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(std::string(name).size()));
    }
    return -1;
}

struct Reading
{
    long rssKiB;
    long threads;
    long files;
    long dataFiles;
};

Reading Read()
{
    // Listing the folder takes a descriptor of its own, which each reading includes, so
    // differences between readings are unaffected.
    long files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++files;
    long dataFiles = 0;
    // Counts direct entries only, a subfolder as one. The folder has to exist, or the iterator
    // throws.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(qw::NativePath(qw::DataFolder())))
        ++dataFiles;
    return {StatusField("VmRSS:"), StatusField("Threads:"), files, dataFiles};
}

} // namespace

int main(int argc, char* argv[])
{
    int ports[kHosts];
    pid_t children[kHosts];
    // The servers are separate processes, so their memory, threads and sockets stay out of the
    // /proc/self readings.
    for (int host = 0; host < kHosts; ++host)
        children[host] = qw::bench::ServeInChild(Pages, ports[host]);
    qw::bench::BenchHome home;
    QCoreApplication application(argc, argv);
    qw::MakeDirectoryTree(qw::DataFolder());

    std::vector<qw::WatchedBook> books;
    for (int book = 0; book < kBooks; ++book) {
        std::string address = "http://127.0.0.1:";
        // Deals the books out in turn: hosts 0 and 1 get 13 each, hosts 2 and 3 get 12.
        address += std::to_string(ports[book % kHosts]);
        address += "/info/";
        address += std::to_string(book);
        books.push_back({Numbered("b", book), address});
    }
    qw::test::MemoryBookTable table;
    qw::bench::OkReader quiet;
    qw::ChangeWatch watch(table, quiet, quiet, quiet);
    Reading atHundred{};
    Reading atEnd{};
    {
        // The inner block destroys the engine before the last reading, while the table and the
        // watch still exist.
        qw::FetchEngine engine(table);
        int rounds = 0;
        engine.SetWentIdle([&] {
            watch.OnCheckTimer();
            if (++rounds == 100)
                atHundred = Read();
            // Until the last round, a zero timer starts the next one from the event loop, so this
            // callback returns to the engine first.
            if (rounds == kRounds) {
                atEnd = Read();
                QCoreApplication::quit();
            } else
                QTimer::singleShot(0, [&] { engine.CheckNow(); });
        });
        // Set after the idle handler, so the first round's end is not missed; no CheckNow() comes
        // before exec().
        engine.SetBooks(books);
        QCoreApplication::exec();
    }
    const Reading afterwards = Read();
    std::printf("%d rounds over %d books, %d alerts answered\n", kRounds, kBooks, quiet.alerts);
    std::printf("after round 100:   RSS %ld KiB, %ld threads, %ld open files, %ld files in the data folder\n",
                atHundred.rssKiB, atHundred.threads, atHundred.files, atHundred.dataFiles);
    std::printf("after round %d:  RSS %ld KiB, %ld threads, %ld open files, %ld files in the data folder\n", kRounds,
                atEnd.rssKiB, atEnd.threads, atEnd.files, atEnd.dataFiles);
    std::printf("RSS grew by %ld KiB; once the engine is gone: %ld threads, %ld open files\n",
                atEnd.rssKiB - atHundred.rssKiB, afterwards.threads, afterwards.files);
    for (const pid_t child : children)
        qw::bench::StopChild(child);
    return 0;
}
