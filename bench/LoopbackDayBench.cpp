// A day of watching on loopback, in a minute or two: 200 books on ten loopback sites (child
// processes), 48 rounds (a day at a 30-minute period) with four chapters published between
// two rounds, and the watch's 5-second tick 360 times after each round (a period's worth)
// over the window's own list (offscreen), every alert answered. Measured in this process:
// CPU time (the workers' too; the sites' is theirs), and at the sites: requests, 304s and
// bytes both ways. Three ways:
//   today     every page whole: the sites send no validators and never compress; and
//             every tick reads every row
//   now       the same pages from sites that send ETag and Last-Modified and gzip on request;
//             a tick reads the rows only when they or the store changed
//   urlwatch  (with --urlwatch) urlwatch run once per period on the pages of "now", its
//             cache kept, so it sends If-None-Match; CPU time per run from wait4
// Every round reads every book, as a start and "立即检查" do: the schedule's own savings are
// bench_week's to show, so "now" here is what a day costs at most.
//
//   bench_loopback_day [--urlwatch | --now]   (--now: only the day of "now", for a profiler)
#include "BenchHome.h"
#include "ChildServer.h"
#include "Compressed.h"
#include "LoopbackHttpServer.h"
#include "Numbered.h"
#include "OkReader.h"
#include "app/BookListView.h"
#include "storage/DirectoryTree.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "watch/BookCheck.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qw::bench::Numbered;
using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

constexpr int kHosts = 10;
constexpr int kBooks = 200;
constexpr int kRounds = 48;
constexpr int kChaptersPerRound = 4;
constexpr int kTicksPerRound = 360; // 30 minutes of 5-second ticks

// What the sites share with this process: what they do and what they count.
struct Sites
{
    std::atomic<int> round{0};
    std::atomic<bool> validators{false};
    std::atomic<bool> compress{false};
    std::atomic<long long> requests{0};
    std::atomic<long long> notModified{0};
    std::atomic<long long> bytesIn{0};
    std::atomic<long long> bytesOut{0};
    std::atomic<long long> connections{0}; ///< opened by the client, all sites together
};
Sites* g_sites = nullptr;

// How often `book` has had a new chapter by `round`: chapters go to books 0, 1, 2... in turn.
int Version(int book, int round)
{
    const int published = round * kChaptersPerRound;
    return published > book ? (published - book - 1) / kBooks + 1 : 0;
}

// A book page of about 120 KB in UTF-8 that gzips to about a fifth: a chapter list of
// made-up titles, then the newest chapter in the markup the built-in pattern reads.
std::string BookPage(int book, int version)
{
    std::mt19937 random(static_cast<unsigned>(book));
    std::uniform_int_distribution<int> character(0x4E00, 0x4E00 + 400);
    std::uniform_int_distribution<int> length(3, 8);
    const auto utf8 = [](int c) {
        std::string out;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    std::string page = "<html><head><meta charset=\"utf-8\"><title>book</title></head><body><ul>\r\n";
    for (int chapter = 1; page.size() < 120 * 1024; ++chapter) {
        page += "<li><a href=\"/book/" + std::to_string(book) + "/" + std::to_string(chapter) + ".html\">";
        for (int i = length(random); i > 0; --i)
            page += utf8(character(random));
        page += "</a></li>\r\n";
    }
    page += "</ul><p><a href=\"/c/9\" target=\"_blank\">" + utf8(0x7B2C) + std::to_string(1000 + version) +
            utf8(0x7AE0) + "</a><i>&#183;</i><em class=\"time\">2026-12-" + std::to_string(10 + version % 20) +
            " 18:00</em></p></body></html>";
    return page;
}

std::string Etag(int book, int version)
{
    return "\"b" + std::to_string(book) + "-v" + std::to_string(version) + "\"";
}

LoopbackHttpServer::Handler BookSite()
{
    // Made once per version, as a site's cache would.
    auto pages = std::make_shared<std::map<std::pair<int, int>, std::pair<std::string, std::string>>>();
    auto lastConnection = std::make_shared<int>(0);
    return [pages, lastConnection](const RecordedRequest& r) {
        std::size_t in = r.requestLine.size() + 2 + 2 + r.body.size();
        for (const std::string& line : r.headerLines)
            in += line.size() + 2;
        const std::size_t slash = r.requestLine.rfind('/', r.requestLine.find(" HTTP/"));
        const int book = std::atoi(r.requestLine.c_str() + slash + 1);
        const int version = Version(book, g_sites->round.load());
        auto& [plain, gzipped] = (*pages)[{book, version}];
        if (plain.empty()) {
            plain = BookPage(book, version);
            gzipped = qw::test::Gzipped(plain);
        }
        std::vector<std::string> headers = {"Content-Type: text/html; charset=utf-8"};
        std::string reply;
        const std::string etag = Etag(book, version);
        if (g_sites->validators) {
            headers.push_back("ETag: " + etag);
            headers.push_back("Last-Modified: Tue, " + std::to_string(10 + version % 18) + " Dec 2026 18:00:00 GMT");
        }
        if (g_sites->validators && r.Header("If-None-Match") == etag) {
            reply = LoopbackHttpServer::Response("304 Not Modified", {"ETag: " + etag}, "");
            ++g_sites->notModified;
        } else if (g_sites->compress && r.Header("Accept-Encoding").find("gzip") != std::string::npos) {
            headers.push_back("Content-Encoding: gzip");
            reply = LoopbackHttpServer::Response("200 OK", headers, gzipped);
        } else {
            reply = LoopbackHttpServer::Response("200 OK", headers, plain);
        }
        ++g_sites->requests;
        if (r.connection != *lastConnection) {
            *lastConnection = r.connection;
            ++g_sites->connections;
        }
        g_sites->bytesIn += static_cast<long long>(in);
        g_sites->bytesOut += static_cast<long long>(reply.size());
        return Reply{std::move(reply)};
    };
}

double CpuSeconds(const rusage& usage)
{
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double OwnCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// The list as the watch read it before: every row on every tick.
class EveryRowList final : public qw::BookListView
{
public:
    std::optional<std::uint64_t> Revision() const override { return std::nullopt; }
};

struct Day
{
    double cpu = 0;
    double ticks = 0;      ///< of `cpu`, the watch's ticks
    double firstRound = 0; ///< of `cpu`, the engine's making, the first round and its ticks
    long long requests = 0;
    long long notModified = 0;
    long long bytesIn = 0;
    long long bytesOut = 0;
    long long connections = 0;
    int alerts = 0;
    int filled = 0;
};

void ResetSites(bool validators, bool compress)
{
    g_sites->round = 0;
    g_sites->validators = validators;
    g_sites->compress = compress;
    g_sites->requests = 0;
    g_sites->notModified = 0;
    g_sites->bytesIn = 0;
    g_sites->bytesOut = 0;
    g_sites->connections = 0;
}

void Counted(Day& day)
{
    day.requests = g_sites->requests;
    day.notModified = g_sites->notModified;
    day.bytesIn = g_sites->bytesIn;
    day.bytesOut = g_sites->bytesOut;
    day.connections = g_sites->connections;
}

// The program's day: the engine's rounds and the watch's ticks, in this process.
Day ProgramDay(const std::vector<qw::WatchedBook>& books, bool today)
{
    ResetSites(!today, !today);
    // Each day starts from an empty data folder: no store, no history.
    std::filesystem::remove_all(qw::NativePath(qw::DataFolder()));
    qw::MakeDirectoryTree(qw::DataFolder());
    // The window's own list, as the watch reads it on its ticks.
    std::unique_ptr<qw::BookListView> list =
        today ? std::make_unique<EveryRowList>() : std::make_unique<qw::BookListView>();
    qw::BookListView& table = *list;
    qw::bench::OkReader quiet;
    Day day;
    const double cpuBefore = OwnCpuSeconds();
    {
        qw::ChangeWatch watch(table, quiet, quiet, quiet);
        qw::FetchEngineOptions options;
        if (today) // the program as it was: no validators kept (and these sites never compress)
            options.reader = [](const qw::Text& address, const qw::BookPageOptions& pageOptions) {
                qw::BookPageOptions whole = pageOptions;
                whole.validators.reset();
                return qw::ReadBookPage(address, whole);
            };
        qw::FetchEngine engine(table, options);
        int rounds = 0;
        engine.SetWentIdle([&] {
            const double ticksBefore = OwnCpuSeconds();
            for (int tick = 0; tick < kTicksPerRound; ++tick)
                watch.OnCheckTimer();
            day.ticks += OwnCpuSeconds() - ticksBefore;
            if (rounds == 0)
                day.firstRound = OwnCpuSeconds() - cpuBefore;
            if (++rounds == kRounds) {
                QApplication::quit();
                return;
            }
            g_sites->round = rounds;
            QTimer::singleShot(0, [&] { engine.CheckNow(); });
        });
        engine.SetBooks(books);
        QApplication::exec();
    }
    day.cpu = OwnCpuSeconds() - cpuBefore;
    Counted(day);
    day.alerts = quiet.alerts;
    for (int row = 0; row < table.RowCount(); ++row)
        day.filled += table.CellText(row, qw::BookTable::ChapterColumn).empty() ? 0 : 1;
    return day;
}

// urlwatch once per period on the same pages, its cache kept between runs.
Day UrlwatchDay(const std::vector<qw::WatchedBook>& books, std::vector<double>& runs)
{
    ResetSites(true, true);
    const std::string home = std::getenv("HOME");
    {
        std::ofstream jobs(home + "/urls.yaml");
        for (std::size_t i = 0; i < books.size(); ++i) {
            if (i > 0)
                jobs << "---\n";
            jobs << "url: \"" << books[i].address << "\"\nencoding: utf-8\nfilter:\n"
                 << "  - grep: 'target=\"_blank\">.*</a><i>&#183;</i><em class=\"time\">'\n"
                 << "  - re.sub:\n"
                 << "      pattern: '^.*?target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>.*$'\n"
                 << "      repl: '\\1\\n\\2'\n";
        }
    }
    const std::vector<std::string> arguments = {"urlwatch",         "--urls",   home + "/urls.yaml",     "--cache",
                                                home + "/cache.db", "--config", home + "/urlwatch.yaml", "--hooks",
                                                home + "/hooks.py"};
    const auto run = [&](bool measured) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp("urlwatch", argv.data());
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "urlwatch failed (%d); bench/compare-urlwatch installs it\n", status);
            std::exit(1);
        }
        if (measured)
            runs.push_back(CpuSeconds(usage));
    };
    Day day;
    for (int round = 0; round < kRounds; ++round) {
        g_sites->round = round;
        run(true);
        day.cpu += runs.back();
    }
    Counted(day);
    return day;
}

void Print(const char* name, const Day& day)
{
    std::printf("%-9s CPU %7.3f s a day (%6.1f ms a round); %5lld requests on %lld connections, %5lld answered 304; "
                "%8.2f MiB from the sites, %6.2f MiB to them (%6.1f KiB a round in all)",
                name, day.cpu, day.cpu * 1000 / kRounds, day.requests, day.connections, day.notModified,
                day.bytesOut / 1048576.0, day.bytesIn / 1048576.0, (day.bytesOut + day.bytesIn) / 1024.0 / kRounds);
    if (day.filled > 0)
        std::printf("; %d alerts, %d rows filled; of the CPU time, the first round %.3f s and the ticks %.3f s",
                    day.alerts, day.filled, day.firstRound, day.ticks);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    const bool withUrlwatch = argc > 1 && std::strcmp(argv[1], "--urlwatch") == 0;
    const bool onlyNow = argc > 1 && std::strcmp(argv[1], "--now") == 0; // for a profiler
    void* shared = ::mmap(nullptr, sizeof(Sites), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    g_sites = new (shared) Sites;
    std::vector<int> ports(kHosts);
    std::vector<pid_t> children;
    for (int& port : ports)
        children.push_back(qw::bench::ServeInChild(BookSite, port));
    qw::bench::BenchHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    qw::MakeDirectoryTree(qw::DataFolder());

    std::vector<qw::WatchedBook> books;
    for (int book = 0; book < kBooks; ++book)
        books.push_back({Numbered("b", book),
                         Numbered(Numbered("http://127.0.0.1:", ports[book % kHosts]).append("/info/").c_str(), book)});
    const std::string sample = BookPage(0, 0);
    std::printf("%d books on %d loopback sites, %d rounds, %d new chapters between rounds, %d ticks a round; "
                "a page is %.1f KiB, %.1f KiB gzipped\n",
                kBooks, kHosts, kRounds, kChaptersPerRound, kTicksPerRound, sample.size() / 1024.0,
                qw::test::Gzipped(sample).size() / 1024.0);

    if (onlyNow) {
        Print("now", ProgramDay(books, false));
        for (const pid_t child : children)
            qw::bench::StopChild(child);
        return 0;
    }
    const Day today = ProgramDay(books, true);
    Print("today", today);
    const Day now = ProgramDay(books, false);
    Print("now", now);
    std::printf("now / today: CPU %.2fx, bytes %.3fx\n", now.cpu / today.cpu,
                static_cast<double>(now.bytesIn + now.bytesOut) / static_cast<double>(today.bytesIn + today.bytesOut));
    if (withUrlwatch) {
        std::vector<double> runs;
        const Day theirs = UrlwatchDay(books, runs);
        Print("urlwatch", theirs);
        std::printf("urlwatch's first run %.3f s, later runs %.3f s on average\n", runs.front(),
                    (theirs.cpu - runs.front()) / (kRounds - 1));
        std::printf("now / urlwatch: CPU %.3fx, bytes %.3fx\n", now.cpu / theirs.cpu,
                    static_cast<double>(now.bytesIn + now.bytesOut) /
                        static_cast<double>(theirs.bytesIn + theirs.bytesOut));
    }
    for (const pid_t child : children)
        qw::bench::StopChild(child);
    return 0;
}
