// A round of book checks as the running program makes it: 200 books spread over four
// loopback hosts (child processes) whose pages each begin to answer after 100 ms, checked
// by the fetch engine, beside the same 200 pages fetched one after another on this thread
// as the startup used to. Then the same round with a 50 MB page on a fifth host, with the
// longest gap between the handled events of the thread that owns the list.
#include "BenchHome.h"
#include "ChildServer.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "Numbered.h"
#include "watch/BookCheck.h"
#include "watch/FetchEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using qw::bench::Numbered;

using Clock = std::chrono::steady_clock;
using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

constexpr int kHosts = 4;
constexpr int kBooks = 200;
constexpr int kAnswerDelayMs = 100;

std::string Page(const std::string& path)
{
    std::string page = "<html><head><meta charset=\"gbk\"></head><body>\r\n";
    while (page.size() < 20 * 1024)
        page += "<li><a href=\"/c/1.html\">\xB5\xDA\xD2\xBB\xD5\xC2</a></li>\r\n";
    return page + "<p><a href=\"/c/9\" target=\"_blank\">" + path +
           "</a><i>&#183;</i><em class=\"time\">2026-12-16</em></p></body></html>";
}

LoopbackHttpServer::Handler SlowPages()
{
    return [](const RecordedRequest& r) {
        const std::string path = r.requestLine.substr(4, r.requestLine.find(' ', 4) - 4);
        return Reply{LoopbackHttpServer::Response("200 OK", {}, Page(path)), Reply::Then::KeepOpen, kAnswerDelayMs};
    };
}

LoopbackHttpServer::Handler BigPage()
{
    return [] {
        auto big = std::make_shared<std::string>(
            LoopbackHttpServer::Response("200 OK", {}, std::string(50u << 20, ' ') + Page("/big")));
        return [big](const RecordedRequest&) { return Reply{*big}; };
    }();
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs the engine's first round over `books` and returns its wall time; `longestGap`
// gets the longest time this thread went without handling its events.
Clock::duration Round(const std::vector<qw::WatchedBook>& books, Clock::duration& longestGap, int& filled)
{
    qw::test::MemoryBookTable table;
    qw::FetchEngine engine(table);
    QEventLoop loop;
    engine.SetWentIdle([&] { loop.quit(); });
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    auto last = Clock::now();
    longestGap = {};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    const auto started = Clock::now();
    ticker.start();
    last = Clock::now();
    engine.SetBooks(books);
    loop.exec();
    const auto took = Clock::now() - started;
    filled = 0;
    for (int row = 0; row < table.RowCount(); ++row)
        filled += table.CellText(row, qw::BookTable::ChapterColumn).empty() ? 0 : 1;
    return took;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<int> ports(kHosts);
    std::vector<pid_t> children;
    for (int& port : ports)
        children.push_back(qw::bench::ServeInChild(SlowPages, port));
    int bigPort = 0;
    children.push_back(qw::bench::ServeInChild(BigPage, bigPort));
    qw::bench::BenchHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication application(argc, argv);

    std::vector<qw::WatchedBook> books;
    for (int book = 0; book < kBooks; ++book) {
        const int port = ports[static_cast<std::size_t>(book % kHosts)];
        books.push_back(
            {Numbered("b", book), Numbered(Numbered("http://127.0.0.1:", port).append("/info/").c_str(), book)});
    }

    Clock::duration gap{};
    int filled = 0;
    const auto round = Round(books, gap, filled);
    const double floor = kBooks / kHosts * kAnswerDelayMs / 1000.0;
    std::printf("round over %d books on %d hosts (answers after %d ms): %.2f s, %.2f x the politeness floor of "
                "%.1f s; %d rows filled; longest event gap %.1f ms\n",
                kBooks, kHosts, kAnswerDelayMs, Seconds(round), Seconds(round) / floor, floor, filled,
                Seconds(gap) * 1000);

    const auto sequentialStart = Clock::now();
    qw::test::MemoryBookTable table;
    for (const qw::WatchedBook& book : books) {
        const int row = table.AppendRow();
        qw::CheckBook(table, row, book.address);
    }
    std::printf("the same pages one after another on this thread: %.2f s\n", Seconds(Clock::now() - sequentialStart));

    books.push_back({"big", Numbered("http://127.0.0.1:", bigPort) + "/info/big"});
    const auto withBig = Round(books, gap, filled);
    std::printf("round with a 50 MB page on a fifth host: %.2f s; longest event gap %.1f ms; %d rows filled\n",
                Seconds(withBig), Seconds(gap) * 1000, filled);

    for (const pid_t child : children)
        qw::bench::StopChild(child);
    return 0;
}
