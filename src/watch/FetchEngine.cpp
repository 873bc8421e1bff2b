#include "watch/FetchEngine.h"

#include "http/FetchLog.h"
#include "storage/FileDescriptor.h"
#include "storage/NativePath.h"
#include "storage/ProfileText.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"
#include "watch/HostPace.h"
#include "watch/HostSchedule.h"
#include "watch/SiteRulesCache.h"
#include "watch/WorkerPool.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qw {
namespace {

using namespace std::chrono_literals;

// Waits of a few hundred milliseconds let an editor finish writing before the list is read.
constexpr int kListSettleMs = 200;
// The schedule is looked at at least this often: the timers run on a clock that stops while
// the machine sleeps, the schedule's does not.
constexpr auto kLongestTimerWait = 60s;

struct Book
{
    std::uint64_t id = 0;
    WatchedBook line;
    std::string host;
    Text chapter;
    Text time;
    QDateTime lastGood;
    std::string failure; ///< of the latest check, UTF-8; "" when it went well
    std::string layer;   ///< what read the last good check (UTF-8)
    bool duplicate = false;
};

} // namespace

struct FetchEngine::Impl
{
    Impl(BookTable& table, FetchEngineOptions engineOptions)
        : m_list(table), m_options(std::move(engineOptions)), m_schedule({.hostsAtOnce = m_options.hostsAtOnce,
                                                                          .requestsPerHost = m_options.requestsPerHost,
                                                                          .firstPause = m_options.firstPause,
                                                                          .longestPause = m_options.longestPause,
                                                                          .jitter = m_options.jitter}),
          m_workers(std::max(1, m_options.hostsAtOnce) * std::max(1, m_options.requestsPerHost))
    {
        if (!m_options.reader) {
            m_options.reader = [](const Text& address, const SiteRule* rule, const std::atomic<bool>& stop) {
                return ReadBookPage(address, {.handleEvents = false, .cancel = &stop, .rule = rule});
            };
        }
        if (!m_options.clock)
            m_options.clock = [] { return BootClock::now(); };
        m_wakeTimer.setSingleShot(true);
        // A coarse timer would round the jittered times to whole seconds again.
        m_wakeTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_wakeTimer, &QTimer::timeout, &m_receiver, [this] { Pump(); });
        m_listSettle.setSingleShot(true);
        m_listSettle.setInterval(kListSettleMs);
        QObject::connect(&m_listSettle, &QTimer::timeout, &m_receiver, [this] { ReloadWatchList(); });
        // Results come back through a locked queue; the event loop hears of them through this
        // descriptor, so nothing a worker made is handed over behind the queue's lock.
        m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
        QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, &m_receiver, [this] { DrainResults(); });
    }

    ~Impl()
    {
        Stop();
        m_wakeNotifier.reset();
    }

    BootClock::time_point Now() const { return m_options.clock(); }

    void Stop()
    {
        m_stopped = true;
        m_cancel = true;
        m_wakeTimer.stop();
        m_listSettle.stop();
        m_workers.Stop();
    }

    Book* Find(std::uint64_t id)
    {
        const auto found = std::find_if(m_books.begin(), m_books.end(), [id](const Book& b) { return b.id == id; });
        return found == m_books.end() ? nullptr : &*found;
    }

    int RowOf(const Book& book) const { return static_cast<int>(&book - m_books.data()); }

    Text Note(const Book& book) const
    {
        if (book.duplicate)
            return Utf8ToAnsi("书名重复");
        if (book.failure.empty())
            return {};
        const std::string good =
            book.lastGood.isValid()
                ? std::string("上次成功检查：") +
                      book.lastGood.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                : std::string("还没有成功检查过");
        return Utf8ToAnsi("最近一次检查失败：" + book.failure + "\n" + good);
    }

    void ShowRow(const Book& book)
    {
        const int row = RowOf(book);
        m_list.SetCellText(row, BookTable::ChapterColumn, book.chapter);
        m_list.SetCellText(row, BookTable::TimeColumn, book.time);
        m_list.MarkRowFailed(row, Note(book));
        if (book.failure.empty() && !book.duplicate && !book.layer.empty())
            m_list.SetRowTip(row, Utf8ToAnsi("读取：" + ReadingLayerName(book.layer)));
    }

    void SetBooks(std::vector<WatchedBook> lines)
    {
        if (m_stopped)
            return;
        std::vector<WatchedBook> current;
        current.reserve(m_books.size());
        for (const Book& book : m_books)
            current.push_back(book.line);
        if (current == lines)
            return;
        // Each line takes the state of the first unclaimed book with the same line.
        std::vector<Book> old = std::move(m_books);
        std::vector<bool> claimed(old.size(), false);
        m_books.clear();
        m_books.reserve(lines.size());
        for (WatchedBook& line : lines) {
            std::size_t match = 0;
            while (match < old.size() && (claimed[match] || !(old[match].line == line)))
                ++match;
            if (match < old.size()) {
                claimed[match] = true;
                m_books.push_back(std::move(old[match]));
            } else {
                Book book;
                book.id = ++m_lastId;
                book.host = HostKey(line.address);
                book.line = std::move(line);
                m_books.push_back(std::move(book));
            }
        }
        MarkDuplicates();
        m_list.DeleteAllRows();
        for (const Book& book : m_books) {
            const int row = m_list.AppendRow();
            m_list.SetCellText(row, BookTable::NumberColumn, std::to_string(row + 1));
            m_list.SetCellText(row, BookTable::TitleColumn, book.line.title);
            ShowRow(book);
        }
        std::vector<HostSchedule::Book> watched;
        for (const Book& book : m_books) {
            if (!book.duplicate)
                watched.push_back({book.id, book.host});
        }
        m_schedule.SetBooks(watched, Now());
        Pump();
    }

    // The comparison store knows a book by its title (letter case of ASCII letters aside):
    // a later line of the same title would share the first one's confirmed chapter.
    void MarkDuplicates()
    {
        std::set<Text> titles;
        for (Book& book : m_books) {
            const bool duplicate = !book.line.title.empty() && !titles.insert(FoldProfileName(book.line.title)).second;
            if (duplicate && !book.duplicate) {
                book.chapter.clear();
                book.time.clear();
                book.failure.clear();
                book.lastGood = {};
            }
            if (!duplicate && book.duplicate)
                book.id = ++m_lastId; // watched from now on: read at once, as a new line is
            book.duplicate = duplicate;
        }
    }

    void CheckNow()
    {
        if (m_stopped)
            return;
        m_schedule.CheckNow(Now());
        Pump();
    }

    // Hands out what the schedule allows now and sets the timer for when it next may.
    void Pump()
    {
        if (m_stopped)
            return;
        const auto now = Now();
        m_busy = m_busy || m_schedule.Busy();
        for (const HostSchedule::Book& next : m_schedule.Next(now)) {
            if (const Book* book = Find(next.id))
                Dispatch(*book);
        }
        ArmWakeTimer(now);
        NoteIfIdle();
    }

    void ArmWakeTimer(BootClock::time_point now)
    {
        const std::optional<BootClock::time_point> wake = m_schedule.NextWake(now);
        if (!wake) {
            m_wakeTimer.stop();
            return;
        }
        const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*wake - now),
                                     std::chrono::milliseconds(0), std::chrono::milliseconds(kLongestTimerWait));
        m_wakeTimer.start(static_cast<int>(wait.count()));
    }

    void NoteIfIdle()
    {
        if (!m_busy || m_schedule.Busy())
            return;
        m_busy = false;
        ++m_timesIdle;
        if (m_wentIdle)
            m_wentIdle();
    }

    void Dispatch(const Book& book)
    {
        const std::uint64_t id = book.id;
        const Text address = book.line.address;
        auto read = [this, id, address] {
            // The rules are looked at here, on the worker: reading them is no work for the window.
            const std::shared_ptr<const SiteRules> rules = m_rules.Current();
            const SiteRule* rule = rules->ForAddress(address);
            BookPageResult result = m_options.reader(address, rule, m_cancel);
            const int interval = rule ? rule->leastIntervalSeconds : 0;
            {
                std::lock_guard lock(m_doneMutex);
                m_done.push_back({id, std::move(result), interval});
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
        };
        // The worker that read the host's last page still holds its connection.
        m_workers.Submit(std::move(read), book.host);
    }

    // The results the workers left, taken on this thread when the wake-up says there are some.
    void DrainResults()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(m_wake.get(), &count, sizeof count);
        std::deque<Done> done;
        {
            std::lock_guard lock(m_doneMutex);
            done.swap(m_done);
        }
        for (const Done& result : done)
            OnResult(result.id, result.page, result.leastIntervalSeconds);
        Pump();
    }

    void OnResult(std::uint64_t id, const BookPageResult& result, int leastIntervalSeconds)
    {
        if (m_stopped)
            return;
        const auto now = Now();
        Book* book = Find(id);
        // The site's least interval, as its rule said when this page was read.
        if (book)
            m_schedule.SetLeastInterval(book->host, std::chrono::seconds(leastIntervalSeconds));
        m_schedule.Finished(id, CheckOutcome::Of(result), now);
        if (!book)
            return;
        if (result.found) {
            book->chapter = result.chapter;
            book->time = result.time;
            // Local time only when shown: it costs a time zone look-up.
            book->lastGood = QDateTime::currentDateTimeUtc();
            book->failure.clear();
            book->layer = result.layer;
        } else {
            book->failure = result.reason;
            const auto until = m_schedule.Pace().PausedUntil(book->host);
            if (until > now) {
                const QDateTime wall = QDateTime::currentDateTime().addMSecs(
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
                book->failure += "（暂停访问该站点到 " + wall.toString(QStringLiteral("HH:mm:ss")).toStdString() + "）";
            }
        }
        ShowRow(*book);
    }

    void SetRecheckPeriod(int milliseconds)
    {
        m_schedule.SetPeriod(std::chrono::milliseconds(std::max(0, milliseconds)), Now());
        if (!m_stopped)
            Pump();
    }

    int NextRoundIn() const
    {
        const auto now = Now();
        std::optional<BootClock::time_point> earliest;
        for (const Book& book : m_books) {
            const auto due = m_schedule.NextRoundDue(book.host);
            if (due && (!earliest || *due < *earliest))
                earliest = due;
        }
        if (!earliest)
            return -1;
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - now).count()));
    }

    void NetworkReturned()
    {
        if (m_stopped)
            return;
        m_schedule.NetworkReturned(Now());
        Pump();
    }

    void Follow()
    {
        const Text folder = DataFolder();
        m_watchedFolder = QString::fromStdString(NativePath(folder.substr(0, folder.size() - 1)));
        m_watchedFile = QString::fromStdString(NativePath(WatchListFile()));
        m_watcher = std::make_unique<QFileSystemWatcher>();
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, &m_receiver,
                         [this] { m_listSettle.start(); });
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &m_receiver,
                         [this] { m_listSettle.start(); });
        m_watcher->addPath(m_watchedFolder);
        m_watcher->addPath(m_watchedFile);
    }

    void ReloadWatchList()
    {
        if (m_stopped || !m_watcher)
            return;
        // A file replaced by a rename is a new file: watch the one that is there now.
        m_watcher->removePath(m_watchedFile);
        m_watcher->addPath(m_watchedFile);
        if (const auto lines = ReReadWatchList(m_options.files ? *m_options.files : LocalFiles()))
            SetBooks(*lines);
    }

    BookTable& m_list;
    FetchEngineOptions m_options;
    HostSchedule m_schedule;
    std::vector<Book> m_books;
    std::uint64_t m_lastId = 0;
    bool m_busy = false;
    bool m_stopped = false;
    int m_timesIdle = 0;
    std::function<void()> m_wentIdle;
    std::atomic<bool> m_cancel{false};
    QObject m_receiver; // the context of the timers' and the wake-up's calls
    struct Done
    {
        std::uint64_t id;
        BookPageResult page;
        int leastIntervalSeconds;
    };
    std::mutex m_doneMutex;
    std::deque<Done> m_done;
    FileDescriptor m_wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::unique_ptr<QSocketNotifier> m_wakeNotifier;
    QTimer m_wakeTimer;
    QTimer m_listSettle;
    SiteRulesCache m_rules{m_options.files ? *m_options.files : LocalFiles()};
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_watchedFolder;
    QString m_watchedFile;
    WorkerPool m_workers; // last: stopped and joined first, while everything it touches still lives
};

FetchEngine::FetchEngine(BookTable& list, FetchEngineOptions options)
    : m(std::make_unique<Impl>(list, std::move(options)))
{
}

FetchEngine::~FetchEngine() = default;

void FetchEngine::SetBooks(std::vector<WatchedBook> books)
{
    m->SetBooks(std::move(books));
}

Text FetchEngine::AddressOfRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(m->m_books.size()))
        return {};
    return m->m_books[static_cast<std::size_t>(row)].line.address;
}

void FetchEngine::CheckNow()
{
    m->CheckNow();
}

bool FetchEngine::Busy() const
{
    return m->m_schedule.Busy();
}

int FetchEngine::TimesIdle() const
{
    return m->m_timesIdle;
}

void FetchEngine::SetWentIdle(std::function<void()> callback)
{
    m->m_wentIdle = std::move(callback);
}

void FetchEngine::SetRecheckPeriod(int milliseconds)
{
    m->SetRecheckPeriod(milliseconds);
}

int FetchEngine::NextRoundIn() const
{
    return m->NextRoundIn();
}

void FetchEngine::Resumed()
{
    m->Pump();
}

void FetchEngine::NetworkReturned()
{
    m->NetworkReturned();
}

void FetchEngine::FollowWatchList()
{
    m->Follow();
}

void FetchEngine::Stop()
{
    m->Stop();
}

} // namespace qw
