// A day of watching on loopback, in a few minutes: 200 books on ten loopback sites (child
// processes) that publish chapters by a model of real habits (PublishingModel.h), the real
// fetch engine on a simulated clock that runs a day of 5-second steps as fast as the reads
// allow, the watch's tick at every step over the window's own list (offscreen), every alert
// answered. The history holds the newest 1,000 chapters found before the day, as the
// program keeps it. Measured in this process: CPU time (the workers' too; the sites' is
// theirs), and at the sites: requests, 304s and bytes both ways. Three ways:
//   as it was  every book every 30 minutes, whole: the sites send no validators and never
//              compress, and every tick reads every row
//   now        the per-book schedule; the sites send ETag and Last-Modified and gzip on
//              request; a tick reads the rows only when they or the store changed
//   urlwatch   (with --urlwatch) urlwatch run every 30 minutes of the day on the pages of
//              "now", its cache kept, so it sends If-None-Match; CPU time from wait4
//
//   recheck    (with --recheck, instead of the day) what a page costs that did not change:
//              the pages held at one version, a round of every book a minute as "now"
//              reads them (after a first round of whole pages, each re-check answered 304
//              on a kept connection, the window's list and the watch's ticks included),
//              beside urlwatch's next runs over the same pages (its cache filled by a first
//              run, every page answered 304); CPU time per page of each
//
//   sources    (with --sources, instead of "as it was" and "now") the day of "now" with every
//              book read through a book source, one per site: half of the books give their
//              newest chapter on the book page (lastChapter), the other half only in a table
//              of contents on a page of its own (/toc/N, the 120 KB list), the book page
//              being a short page that links to it; with --urlwatch, urlwatch on the pages
//              the newest chapters are on
//
//   bench_loopback_day [--urlwatch | --now | --recheck [--only-ours] | --sources [--urlwatch]]
//     (--now: only the day of "now", for a profiler; --only-ours: no urlwatch)
#include "BenchHome.h"
#include "ChildServer.h"
#include "Compressed.h"
#include "LoopbackHttpServer.h"
#include "Numbered.h"
#include "OkReader.h"
#include "PublishingModel.h"
#include "Utf8Char.h"
#include "app/BookListView.h"
#include "read/BookSourceFile.h"
#include "report/UpdateHistory.h"
#include "storage/DirectoryTree.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "watch/BookCheck.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qw::bench::Numbered;
using qw::test::LoopbackHttpServer;
using qw::test::RecordedRequest;
using qw::test::Reply;

constexpr int kHosts = 10;
constexpr int kBooksPerHost = 20;
constexpr auto kPeriod = 30min;
constexpr auto kStep = 5s; // the watch's tick
constexpr auto kDay = 24h;
constexpr unsigned kSeed = 20261217;

// What the sites share with this process: the simulated time, what they do, what they count.
struct Sites
{
    std::atomic<long long> nowMs{0}; ///< the simulated wall clock, ms since the epoch
    std::atomic<bool> validators{false};
    std::atomic<bool> compress{false};
    std::atomic<bool> sources{false}; ///< half the books' chapters are on a table of contents' page
    std::atomic<long long> requests{0};
    std::atomic<long long> notModified{0};
    std::atomic<long long> bytesIn{0};
    std::atomic<long long> bytesOut{0};
    std::atomic<long long> connections{0}; ///< opened by the client, all sites together
};
Sites* g_sites = nullptr;
// Made before the sites' processes start, so they have it too.
std::vector<qw::bench::PublishingBook> g_books;

qw::WallTime WallOfMs(long long ms)
{
    return qw::WallTime(std::chrono::milliseconds(ms));
}

long long MsOf(qw::WallTime at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// Chapters of `book` published by `now`.
int Version(int book, qw::WallTime now)
{
    const auto& published = g_books[static_cast<std::size_t>(book)].published;
    return static_cast<int>(std::upper_bound(published.begin(), published.end(), now) - published.begin());
}

QString LocalText(qw::WallTime at)
{
    return QDateTime::fromMSecsSinceEpoch(MsOf(at)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::string ChapterName(int version)
{
    return qw::bench::Utf8Char(0x7B2C) + std::to_string(1000 + version) + qw::bench::Utf8Char(0x7AE0); // 第…章
}

// A book page of about 120 KB in UTF-8 that gzips to about a fifth: the book's status, a
// chapter list of made-up titles, then the newest chapter and its time in the markup the
// built-in pattern reads.
std::string BookPage(int book, int version)
{
    const qw::bench::PublishingBook& model = g_books[static_cast<std::size_t>(book)];
    std::mt19937 random(static_cast<unsigned>(book));
    std::uniform_int_distribution<int> character(0x4E00, 0x4E00 + 400);
    std::uniform_int_distribution<int> length(3, 8);
    const std::string status = model.habit == qw::bench::Habit::Finished ? "\xE5\xB7\xB2\xE5\xAE\x8C\xE6\x9C\xAC"
                                                                         : "\xE8\xBF\x9E\xE8\xBD\xBD\xE4\xB8\xAD";
    std::string page = "<html><head><meta charset=\"utf-8\"><meta property=\"og:novel:status\" content=\"" + status +
                       "\"><title>book</title></head><body><ul>\r\n";
    for (int chapter = 1; page.size() < 120 * 1024; ++chapter) {
        page += "<li><a href=\"/book/" + std::to_string(book) + "/" + std::to_string(chapter) + ".html\">";
        for (int i = length(random); i > 0; --i)
            page += qw::bench::Utf8Char(character(random));
        page += "</a></li>\r\n";
    }
    const std::string time = version > 0
                                 ? LocalText(model.published[static_cast<std::size_t>(version - 1)]).toStdString()
                                 : "2025-01-01 08:00";
    page += "</ul><p><a href=\"/c/9\" target=\"_blank\">" + ChapterName(version) +
            "</a><i>&#183;</i><em class=\"time\">" + time + "</em></p></body></html>";
    return page;
}

// The pages of the sources' day. An odd book's page holds no chapter: a short page that
// links to its table of contents, whose list ends with the newest chapter.
bool ReadByToc(int book)
{
    return book % 2 == 1;
}

std::string ShortBookPage(int book, int version)
{
    const qw::bench::PublishingBook& model = g_books[static_cast<std::size_t>(book)];
    const std::string time = version > 0
                                 ? LocalText(model.published[static_cast<std::size_t>(version - 1)]).toStdString()
                                 : "2025-01-01 08:00";
    return "<html><head><meta charset=\"utf-8\"><title>book</title></head><body><p class=\"intro\">" +
           qw::bench::Utf8Char(0x7B80) + qw::bench::Utf8Char(0x4ECB) + "</p><a class=\"toc\" href=\"/toc/" +
           std::to_string(book) + "\">" + qw::bench::Utf8Char(0x76EE) + qw::bench::Utf8Char(0x5F55) +
           "</a><em class=\"time\">" + time + "</em></body></html>";
}

std::string TocPage(int book, int version)
{
    std::string page = BookPage(book, version);
    page.erase(page.find("</ul><p>"));
    return page + "<li class=\"new\"><a href=\"/c/9\">" + ChapterName(version) + "</a></li>\r\n</ul></body></html>";
}

// The page a request asks for: 0 the book page, 1 a short book page, 2 a table of contents.
int KindOf(const RecordedRequest& r, int book)
{
    if (!g_sites->sources)
        return 0;
    if (r.requestLine.find("/toc/") != std::string::npos)
        return 2;
    return ReadByToc(book) ? 1 : 0;
}

LoopbackHttpServer::Handler BookSite()
{
    // Made once per version, as a site's cache would.
    auto pages = std::make_shared<std::map<std::tuple<int, int, int>, std::pair<std::string, std::string>>>();
    auto lastConnection = std::make_shared<int>(0);
    return [pages, lastConnection](const RecordedRequest& r) {
        std::size_t in = r.requestLine.size() + 2 + 2 + r.body.size();
        for (const std::string& line : r.headerLines)
            in += line.size() + 2;
        const std::size_t slash = r.requestLine.rfind('/', r.requestLine.find(" HTTP/"));
        const int book = std::atoi(r.requestLine.c_str() + slash + 1);
        const int version = Version(book, WallOfMs(g_sites->nowMs.load()));
        const int kind = KindOf(r, book);
        auto& [plain, gzipped] = (*pages)[{book, version, kind}];
        if (plain.empty()) {
            plain = kind == 0   ? BookPage(book, version)
                    : kind == 1 ? ShortBookPage(book, version)
                                : TocPage(book, version);
            gzipped = qw::test::Gzipped(plain);
        }
        std::vector<std::string> headers = {"Content-Type: text/html; charset=utf-8"};
        std::string reply;
        const std::string etag =
            "\"b" + std::to_string(book) + "-v" + std::to_string(version) + "-k" + std::to_string(kind) + "\"";
        if (g_sites->validators) {
            headers.push_back("ETag: " + etag);
            headers.push_back("Last-Modified: Tue, 01 Dec 2026 18:00:00 GMT");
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
    double ticks = 0; ///< a day's ticks again, on the last state of the list and the store
    double start = 0; ///< of `cpu`, the engine's making and its first reads of every book
    long long requests = 0;
    long long notModified = 0;
    long long bytesIn = 0;
    long long bytesOut = 0;
    long long connections = 0;
    int alerts = 0;
    int filled = 0;
};

void ResetSites(qw::WallTime now, bool validators, bool compress)
{
    g_sites->nowMs = MsOf(now);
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

// A fresh data folder whose history holds the newest chapters found before `start`, as
// many as the program keeps, each found a few minutes after the site's time.
void FreshDataFolder(qw::WallTime start)
{
    std::filesystem::remove_all(qw::NativePath(qw::DataFolder()));
    qw::MakeDirectoryTree(qw::DataFolder());
    std::vector<std::pair<qw::WallTime, std::size_t>> found;
    for (std::size_t book = 0; book < g_books.size(); ++book)
        for (const qw::WallTime at : g_books[book].published)
            if (at < start)
                found.emplace_back(at, book);
    std::sort(found.begin(), found.end());
    const std::size_t kept = std::min(found.size(), qw::UpdateHistory::kKeptEntries);
    std::vector<qw::HistoryEntry> entries;
    for (auto entry = found.end() - static_cast<std::ptrdiff_t>(kept); entry != found.end(); ++entry) {
        const int version = Version(static_cast<int>(entry->second), entry->first);
        entries.push_back({QDateTime::fromMSecsSinceEpoch(MsOf(entry->first + 3min)),
                           QString::fromStdString(Numbered("b", static_cast<long long>(entry->second))),
                           QString::fromStdString(ChapterName(version)), LocalText(entry->first), QString(),
                           std::nullopt});
    }
    std::ofstream(qw::NativePath(qw::HistoryFile()), std::ios::binary) << qw::HistoryText(entries);
}

// One book source per site: the newest chapter from the book page's last paragraph's link,
// else from the table of contents the book page links to.
void WriteSources(const std::vector<int>& ports)
{
    std::string json = "[";
    for (const int port : ports) {
        if (json.size() > 1)
            json += ",";
        json +=
            "{\"bookSourceUrl\":\"http://127.0.0.1:" + std::to_string(port) + "\",\"bookSourceName\":\"site " +
            std::to_string(port) +
            "\",\"ruleBookInfo\":{\"lastChapter\":\"tag.p.-1@tag.a@text\",\"updateTime\":\"class.time@text\","
            "\"tocUrl\":\"class.toc@href\"},\"ruleToc\":{\"chapterList\":\"tag.li\",\"chapterName\":\"tag.a@text\"}}";
    }
    std::ofstream(qw::NativePath(qw::BookSourcesFile()), std::ios::binary) << json << "]";
}

// The program's day on the simulated clock: the engine's reads and the watch's ticks.
Day ProgramDay(const std::vector<qw::WatchedBook>& books, bool asItWas, const std::vector<int>& sourcePorts = {})
{
    const qw::WallTime start = qw::WallTime(
        std::chrono::duration_cast<qw::WallTime::duration>(std::chrono::system_clock::now().time_since_epoch()));
    FreshDataFolder(start);
    g_sites->sources = !sourcePorts.empty();
    if (!sourcePorts.empty())
        WriteSources(sourcePorts);
    ResetSites(start, !asItWas, !asItWas);
    std::unique_ptr<qw::BookListView> list =
        asItWas ? std::make_unique<EveryRowList>() : std::make_unique<qw::BookListView>();
    qw::BookListView& table = *list;
    qw::bench::OkReader reader;
    Day day;
    const double cpuBefore = OwnCpuSeconds();
    {
        qw::ChangeWatch watch(table, reader, reader, reader);
        qw::FetchEngineOptions options;
        options.smartSchedule = !asItWas;
        // The engine's clock: the day's simulated time since the start.
        const qw::BootClock::time_point bootAtStart = qw::BootClock::now();
        qw::WallTime now = start;
        options.clock = [&] { return bootAtStart + (now - start); };
        if (asItWas) // no validators kept (and these sites never compress)
            options.reader = [](const qw::Text& address, const qw::BookPageOptions& pageOptions) {
                qw::BookPageOptions whole = pageOptions;
                whole.validators.reset();
                return qw::ReadBookPage(address, whole);
            };
        qw::FetchEngine engine(table, options);
        // Until every read under way is in: the results come back as events.
        const auto settle = [&] {
            bool late = false;
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [&] { late = true; });
            guard.start(5000);
            while (engine.Busy() && !late)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
        };
        engine.SetBooks(books);
        engine.SetRecheckPeriod(static_cast<int>(std::chrono::milliseconds(kPeriod).count()));
        settle();
        day.start = OwnCpuSeconds() - cpuBefore;
        // As the engine's own timer does: a look when the next read is due, and once a minute.
        qw::WallTime nextLook = start;
        for (qw::WallTime end = start + kDay; now < end; now += kStep) {
            g_sites->nowMs = MsOf(now);
            if (now >= nextLook) {
                engine.ClockMoved();
                settle();
                const int dueIn = engine.NextRoundIn();
                nextLook =
                    now + std::min<std::chrono::milliseconds>(
                              dueIn < 0 ? std::chrono::milliseconds(1min) : std::chrono::milliseconds(dueIn), 1min);
            }
            watch.OnCheckTimer();
        }
        // What the ticks cost, apart: as many again on the day's last state.
        const double ticksBefore = OwnCpuSeconds();
        for (auto tick = kStep; tick <= kDay; tick += kStep)
            watch.OnCheckTimer();
        day.ticks = OwnCpuSeconds() - ticksBefore;
        day.cpu = ticksBefore - cpuBefore;
    }
    Counted(day);
    day.alerts = reader.alerts;
    for (int row = 0; row < table.RowCount(); ++row)
        day.filled += table.CellText(row, qw::BookTable::ChapterColumn).empty() ? 0 : 1;
    return day;
}

// Rounds of every book a minute over pages that do not change: CPU seconds per page read,
// after a first round that read them whole.
struct Recheck
{
    double cpuPerPage = 0;     ///< the rounds' reads, hand-off, rows and list
    double tickCpuPerPage = 0; ///< the watch's ticks between the rounds, per page read
    long long requests = 0;
    long long notModified = 0;
    long long connections = 0;
};

Recheck ProgramRecheck(const std::vector<qw::WatchedBook>& books, int rounds)
{
    const qw::WallTime start = qw::WallTime(
        std::chrono::duration_cast<qw::WallTime::duration>(std::chrono::system_clock::now().time_since_epoch()));
    FreshDataFolder(start);
    ResetSites(start, true, true);
    qw::BookListView table;
    qw::bench::OkReader reader;
    Recheck recheck;
    qw::ChangeWatch watch(table, reader, reader, reader);
    qw::FetchEngineOptions options;
    const qw::BootClock::time_point bootAtStart = qw::BootClock::now();
    qw::WallTime now = start;
    options.clock = [&] { return bootAtStart + (now - start); };
    qw::FetchEngine engine(table, options);
    const auto settle = [&] {
        while (engine.Busy())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    };
    engine.SetBooks(books);
    engine.SetRecheckPeriod(static_cast<int>(std::chrono::milliseconds(1min).count()));
    settle();
    watch.OnCheckTimer();
    ResetSites(start, true, true);
    std::fprintf(stderr, "re-checks from now\n");
    double ticks = 0;
    const double before = OwnCpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        now += 1min;
        engine.ClockMoved();
        settle();
        const double ticksBefore = OwnCpuSeconds();
        for (int tick = 0; tick < 12; ++tick)
            watch.OnCheckTimer();
        ticks += OwnCpuSeconds() - ticksBefore;
    }
    const double cpu = OwnCpuSeconds() - before - ticks;
    recheck.requests = g_sites->requests;
    recheck.notModified = g_sites->notModified;
    recheck.connections = g_sites->connections;
    recheck.cpuPerPage = cpu / static_cast<double>(std::max(1LL, recheck.requests));
    recheck.tickCpuPerPage = ticks / static_cast<double>(std::max(1LL, recheck.requests));
    return recheck;
}

/// One urlwatch run over `books` with `home`'s jobs and cache: its CPU seconds.
double RunUrlwatch(const std::string& home);

/// urlwatch's jobs for `books` in `home`: the newest chapter and its time, as ours reads them.
void WriteUrlwatchJobs(const std::vector<qw::WatchedBook>& books, const std::string& home)
{
    std::ofstream jobs(home + "/urls.yaml");
    for (std::size_t i = 0; i < books.size(); ++i) {
        if (i > 0)
            jobs << "---\n";
        if (g_sites->sources && ReadByToc(static_cast<int>(i))) {
            // The table of contents, where the chapter is; the time is on the book page.
            const std::string toc = std::string(books[i].address).replace(books[i].address.find("/info/"), 6, "/toc/");
            jobs << "url: \"" << toc << "\"\nencoding: utf-8\nfilter:\n"
                 << "  - grep: 'class=\"new\"'\n";
            continue;
        }
        jobs << "url: \"" << books[i].address << "\"\nencoding: utf-8\nfilter:\n"
             << "  - grep: 'target=\"_blank\">.*</a><i>&#183;</i><em class=\"time\">'\n"
             << "  - re.sub:\n"
             << "      pattern: '^.*?target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>.*$'\n"
             << "      repl: '\\1\\n\\2'\n";
    }
}

// urlwatch every period of the day on the same pages, its cache kept between runs.
Day UrlwatchDay(const std::vector<qw::WatchedBook>& books, std::vector<double>& runs)
{
    const qw::WallTime start = qw::WallTime(
        std::chrono::duration_cast<qw::WallTime::duration>(std::chrono::system_clock::now().time_since_epoch()));
    ResetSites(start, true, true);
    const std::string home = std::getenv("HOME");
    WriteUrlwatchJobs(books, home);
    const auto run = [&] { runs.push_back(RunUrlwatch(home)); };
    Day day;
    for (qw::WallTime at = start; at < start + kDay; at += kPeriod) {
        g_sites->nowMs = MsOf(at);
        run();
        day.cpu += runs.back();
    }
    Counted(day);
    return day;
}

double RunUrlwatch(const std::string& home)
{
    const std::vector<std::string> arguments = {"urlwatch",         "--urls",   home + "/urls.yaml",     "--cache",
                                                home + "/cache.db", "--config", home + "/urlwatch.yaml", "--hooks",
                                                home + "/hooks.py"};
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
    return CpuSeconds(usage);
}

/// urlwatch's next runs over pages that did not change: CPU seconds per page, the median of
/// `runs` runs after a first that filled its cache.
double UrlwatchRecheck(const std::vector<qw::WatchedBook>& books, int runs)
{
    ResetSites(qw::WallTime(std::chrono::duration_cast<qw::WallTime::duration>(
                   std::chrono::system_clock::now().time_since_epoch())),
               true, true);
    const std::string home = std::getenv("HOME");
    std::filesystem::remove(home + "/cache.db");
    WriteUrlwatchJobs(books, home);
    RunUrlwatch(home);
    const long long firstRequests = g_sites->requests;
    std::vector<double> perPage;
    for (int run = 0; run < runs; ++run)
        perPage.push_back(RunUrlwatch(home) / static_cast<double>(books.size()));
    if (g_sites->notModified != g_sites->requests - firstRequests)
        std::fprintf(stderr, "urlwatch's next runs were not all answered 304\n");
    std::sort(perPage.begin(), perPage.end());
    return perPage[perPage.size() / 2];
}

void Print(const char* name, const Day& day)
{
    std::printf("%-10s CPU %7.3f s a day; %5lld requests on %lld connections, %5lld answered 304; %8.2f MiB from "
                "the sites, %6.2f MiB to them",
                name, day.cpu, day.requests, day.connections, day.notModified, day.bytesOut / 1048576.0,
                day.bytesIn / 1048576.0);
    if (day.filled > 0)
        std::printf("; %d alerts, %d rows filled; of the CPU time, the start %.3f s; a day of ticks with nothing "
                    "new %.3f s",
                    day.alerts, day.filled, day.start, day.ticks);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    const bool withUrlwatch = argc > 1 && std::strcmp(argv[1], "--urlwatch") == 0;
    const bool onlyNow = argc > 1 && std::strcmp(argv[1], "--now") == 0; // for a profiler
    const bool recheckOnly = argc > 1 && std::strcmp(argv[1], "--recheck") == 0;
    const bool onlyOurs = argc > 2 && std::strcmp(argv[2], "--only-ours") == 0;
    const bool sourcesDay = argc > 1 && std::strcmp(argv[1], "--sources") == 0;
    const bool sourcesWithUrlwatch = sourcesDay && argc > 2 && std::strcmp(argv[2], "--urlwatch") == 0;
    void* shared = ::mmap(nullptr, sizeof(Sites), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    g_sites = new (shared) Sites;
    // The model's days start at the local midnight before now; the days simulated start now.
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    g_books = qw::bench::PublishingBooks(kSeed, qw::WallTime(std::chrono::milliseconds(midnight.toMSecsSinceEpoch())),
                                         3, kHosts, kBooksPerHost);
    std::vector<int> ports(kHosts);
    std::vector<pid_t> children;
    for (int& port : ports)
        children.push_back(qw::bench::ServeInChild(BookSite, port));
    qw::bench::BenchHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    std::vector<qw::WatchedBook> books;
    for (std::size_t book = 0; book < g_books.size(); ++book)
        books.push_back({Numbered("b", static_cast<long long>(book)),
                         Numbered(Numbered("http://127.0.0.1:", ports[static_cast<std::size_t>(g_books[book].host)])
                                      .append("/info/")
                                      .c_str(),
                                  static_cast<long long>(book))});
    const std::string sample = BookPage(0, 0);
    std::printf("%zu books on %d loopback sites, a day of %lld-second ticks, a period of %lld minutes; a page is "
                "%.1f KiB, %.1f KiB gzipped\n",
                books.size(), kHosts, static_cast<long long>(kStep.count()),
                static_cast<long long>(std::chrono::minutes(kPeriod).count()), sample.size() / 1024.0,
                qw::test::Gzipped(sample).size() / 1024.0);
    const auto stop = [&] {
        for (const pid_t child : children)
            qw::bench::StopChild(child);
    };
    if (recheckOnly) {
        // More rounds for a profiler: QUILLWATCH_RECHECK_ROUNDS.
        const char* roundsSetting = std::getenv("QUILLWATCH_RECHECK_ROUNDS");
        const int kRounds = roundsSetting ? std::max(1, std::atoi(roundsSetting)) : 30;
        std::vector<double> ours;
        std::vector<double> theirs;
        Recheck last;
        for (int run = 0; run < 3; ++run) {
            last = ProgramRecheck(books, kRounds);
            ours.push_back(last.cpuPerPage);
            if (!onlyOurs)
                theirs.push_back(UrlwatchRecheck(books, 3));
            std::printf("run %d: a re-check %.3f ms of CPU a page (the ticks %.3f ms more), %lld requests, %lld "
                        "answered 304, %lld connections",
                        run + 1, last.cpuPerPage * 1e3, last.tickCpuPerPage * 1e3, last.requests, last.notModified,
                        last.connections);
            if (!onlyOurs)
                std::printf("; urlwatch's next run %.3f ms a page, ratio %.3fx", theirs.back() * 1e3,
                            last.cpuPerPage / theirs.back());
            std::printf("\n");
        }
        std::sort(ours.begin(), ours.end());
        std::printf("median: a re-check %.3f ms of CPU a page", ours[1] * 1e3);
        if (!onlyOurs) {
            std::sort(theirs.begin(), theirs.end());
            std::printf("; urlwatch's next run %.3f ms a page; ratio of the medians %.3fx", theirs[1] * 1e3,
                        ours[1] / theirs[1]);
        }
        std::printf("\n");
        stop();
        return 0;
    }
    if (onlyNow) {
        Print("now", ProgramDay(books, false));
        stop();
        return 0;
    }
    if (sourcesDay) {
        const Day ours = ProgramDay(books, false, ports);
        Print("sources", ours);
        if (sourcesWithUrlwatch) {
            std::vector<double> runs;
            const Day theirs = UrlwatchDay(books, runs);
            Print("urlwatch", theirs);
            std::printf("sources / urlwatch: CPU %.3fx, requests %.2fx\n", ours.cpu / theirs.cpu,
                        static_cast<double>(ours.requests) / static_cast<double>(theirs.requests));
        }
        stop();
        return 0;
    }
    const Day asItWas = ProgramDay(books, true);
    Print("as it was", asItWas);
    const Day now = ProgramDay(books, false);
    Print("now", now);
    const auto bytes = [](const Day& day) { return static_cast<double>(day.bytesIn + day.bytesOut); };
    std::printf("now / as it was: CPU %.3fx, requests %.2fx, bytes %.3fx\n", now.cpu / asItWas.cpu,
                static_cast<double>(now.requests) / static_cast<double>(asItWas.requests), bytes(now) / bytes(asItWas));
    if (withUrlwatch) {
        std::vector<double> runs;
        const Day theirs = UrlwatchDay(books, runs);
        Print("urlwatch", theirs);
        std::printf("urlwatch's first run %.3f s, later runs %.3f s on average\n", runs.front(),
                    (theirs.cpu - runs.front()) / static_cast<double>(runs.size() - 1));
        std::printf("now / urlwatch: CPU %.3fx, requests %.2fx, bytes %.3fx\n", now.cpu / theirs.cpu,
                    static_cast<double>(now.requests) / static_cast<double>(theirs.requests),
                    bytes(now) / bytes(theirs));
    }
    stop();
    return 0;
}
