#include "watch/FetchEngine.h"

#include "http/FetchLog.h"
#include "storage/FileDescriptor.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"
#include "watch/HostPace.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace qw {
namespace {

using Clock = std::chrono::steady_clock;

// Waits of a few hundred milliseconds let an editor finish writing before the list is read.
constexpr int kListSettleMs = 200;

struct Book
{
    std::uint64_t id = 0;
    WatchedBook line;
    std::string host;
    Text chapter;
    Text time;
    QDateTime lastGood;
    std::string failure; ///< of the latest check, UTF-8; "" when it went well
};

// The threads the requests run on. They start as they are first needed and wait for work
// until the pool is stopped.
class WorkerPool
{
public:
    using Task = std::function<void()>;

    explicit WorkerPool(int size) : m_size(size) {}
    ~WorkerPool() { Stop(); }

    void Submit(Task task)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
        if (m_idle == 0 && static_cast<int>(m_threads.size()) < m_size)
            m_threads.emplace_back([this] { Work(); });
        else
            m_wake.notify_one();
    }

    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_tasks.clear();
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            --m_idle;
            if (m_stopping)
                return;
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    const int m_size;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace

struct FetchEngine::Impl
{
    Impl(BookTable& table, FetchEngineOptions engineOptions)
        : m_list(table), m_options(std::move(engineOptions)), m_pace(m_options.firstPause, m_options.longestPause),
          m_random(std::random_device{}()),
          m_workers(std::max(1, m_options.hostsAtOnce) * std::max(1, m_options.requestsPerHost))
    {
        if (!m_options.reader) {
            m_options.reader = [](const Text& address, const SiteRule* rule, const std::atomic<bool>& stop) {
                return ReadBookPage(address, {.handleEvents = false, .cancel = &stop, .rule = rule});
            };
        }
        m_roundTimer.setSingleShot(true);
        // A coarse timer would round the jittered time to whole seconds again.
        m_roundTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_roundTimer, &QTimer::timeout, &m_receiver, [this] { OnRoundDue(); });
        m_listSettle.setSingleShot(true);
        m_listSettle.setInterval(kListSettleMs);
        QObject::connect(&m_listSettle, &QTimer::timeout, &m_receiver, [this] { ReloadWatchList(); });
        // Results come back through a locked queue; the event loop hears of them through this
        // descriptor, so nothing a worker made is handed over behind the queue's lock.
        m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wake.get(), QSocketNotifier::Read);
        QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, &m_receiver, [this] { DrainResults(); });
        m_hostWake.setSingleShot(true);
        QObject::connect(&m_hostWake, &QTimer::timeout, &m_receiver, [this] { Pump(); });
    }

    ~Impl()
    {
        Stop();
        m_wakeNotifier.reset();
    }

    void Stop()
    {
        m_stopped = true;
        m_cancel = true;
        m_roundTimer.stop();
        m_listSettle.stop();
        m_hostWake.stop();
        m_pending.clear();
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
        if (book.failure.empty())
            return {};
        const std::string good = book.lastGood.isValid()
                                     ? std::string("上次成功检查：") +
                                           book.lastGood.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                                     : std::string("还没有成功检查过");
        return Utf8ToAnsi("最近一次检查失败：" + book.failure + "\n" + good);
    }

    void ShowRow(const Book& book)
    {
        const int row = RowOf(book);
        m_list.SetCellText(row, BookTable::ChapterColumn, book.chapter);
        m_list.SetCellText(row, BookTable::TimeColumn, book.time);
        m_list.MarkRowFailed(row, Note(book));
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
        std::vector<std::uint64_t> fresh;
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
                fresh.push_back(book.id);
                m_books.push_back(std::move(book));
            }
        }
        m_list.DeleteAllRows();
        for (const Book& book : m_books) {
            const int row = m_list.AppendRow();
            m_list.SetCellText(row, BookTable::NumberColumn, std::to_string(row + 1));
            m_list.SetCellText(row, BookTable::TitleColumn, book.line.title);
            ShowRow(book);
        }
        std::erase_if(m_pending, [this](std::uint64_t id) { return !Find(id); });
        if (fresh.empty())
            return;
        if (!m_running)
            LoadRules();
        m_pending.insert(m_pending.end(), fresh.begin(), fresh.end());
        m_running = true;
        Pump();
    }

    bool StartRound()
    {
        if (m_stopped || m_running)
            return false;
        m_running = true;
        LoadRules();
        for (const Book& book : m_books)
            m_pending.push_back(book.id);
        ArmRoundTimer();
        Pump();
        return true;
    }

    // Hands out as much work as the rules allow: per host one request at a time (or as many
    // as the reader allows), in m_list order, and no more hosts at once than the limit.
    void Pump()
    {
        if (m_stopped)
            return;
        const auto now = Clock::now();
        int activeHosts = 0;
        for (const auto& [host, count] : m_inFlight)
            activeHosts += count > 0 ? 1 : 0;
        auto earliestWake = Clock::time_point::max();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            Book* book = Find(*it);
            if (!book) {
                it = m_pending.erase(it);
                continue;
            }
            if (m_pace.Paused(book->host, now)) {
                SkipPaused(*book);
                it = m_pending.erase(it);
                continue;
            }
            // A site's rule may ask for a pause between the end of one request and the next.
            if (const auto next = m_nextAllowed.find(book->host); next != m_nextAllowed.end() && next->second > now) {
                earliestWake = std::min(earliestWake, next->second);
                ++it;
                continue;
            }
            int& count = m_inFlight[book->host];
            if (count >= std::max(1, m_options.requestsPerHost) ||
                (count == 0 && activeHosts >= m_options.hostsAtOnce)) {
                ++it;
                continue;
            }
            if (count++ == 0)
                ++activeHosts;
            Dispatch(*book);
            it = m_pending.erase(it);
        }
        if (earliestWake != Clock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(earliestWake - now).count();
            m_hostWake.start(static_cast<int>(std::clamp<long long>(wait + 1, 1, 86400000)));
        }
        FinishIfDone();
    }

    // A paused host's m_books wait for the next round; their rows keep their chapters.
    void SkipPaused(Book& book)
    {
        const QDateTime until = QDateTime::currentDateTime().addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_pace.PausedUntil(book.host) - Clock::now())
                .count());
        book.failure = m_pace.LastFailure(book.host) + "（暂停访问该站点到 " +
                       until.toString(QStringLiteral("HH:mm:ss")).toStdString() + "）";
        ShowRow(book);
    }

    void Dispatch(const Book& book)
    {
        const std::uint64_t id = book.id;
        const std::string host = book.host;
        const Text address = book.line.address;
        const SiteRule* found = m_rules.ForAddress(address);
        const std::optional<SiteRule> rule = found ? std::optional(*found) : std::nullopt;
        m_workers.Submit([this, id, host, address, rule] {
            BookPageResult result = m_options.reader(address, rule ? &*rule : nullptr, m_cancel);
            {
                std::lock_guard lock(m_doneMutex);
                m_done.push_back({id, host, std::move(result)});
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
        });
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
            OnResult(result.id, result.host, result.page);
    }

    void OnResult(std::uint64_t id, const std::string& host, const BookPageResult& result)
    {
        if (m_stopped)
            return;
        --m_inFlight[host];
        if (const Book* book = Find(id)) {
            if (const SiteRule* rule = m_rules.ForAddress(book->line.address); rule && rule->leastIntervalSeconds > 0)
                m_nextAllowed[host] = Clock::now() + std::chrono::seconds(rule->leastIntervalSeconds);
        }
        if (result.found || result.hostAnswered) {
            m_pace.RecordAnswer(host);
        } else {
            const auto asked =
                result.retryAfter ? std::chrono::milliseconds(*result.retryAfter) : std::chrono::milliseconds::zero();
            m_pace.RecordFailure(host, result.reason, Clock::now(), asked);
        }
        if (Book* book = Find(id)) {
            if (result.found) {
                book->chapter = result.chapter;
                book->time = result.time;
                book->lastGood = QDateTime::currentDateTime();
                book->failure.clear();
            } else {
                book->failure = result.reason;
            }
            ShowRow(*book);
        }
        Pump();
    }

    void FinishIfDone()
    {
        if (!m_running || !m_pending.empty())
            return;
        if (std::any_of(m_inFlight.begin(), m_inFlight.end(), [](const auto& entry) { return entry.second > 0; }))
            return;
        m_running = false;
        ++m_finishedRounds;
        if (m_roundFinished)
            m_roundFinished();
        if (m_roundDue && !m_stopped) {
            m_roundDue = false;
            StartRound();
        }
    }

    // The rules as their file holds them now: an edit counts from the next round on.
    void LoadRules() { m_rules = LoadSiteRules(m_options.files ? *m_options.files : LocalFiles()); }

    void ArmRoundTimer()
    {
        if (m_period <= 0) {
            m_roundTimer.stop();
            return;
        }
        std::uniform_real_distribution<double> jitter(0.9, 1.1);
        m_roundTimer.start(static_cast<int>(std::min(m_period * jitter(m_random), 2147483647.0)));
    }

    void OnRoundDue()
    {
        // A round never starts while the last one still runs; it starts as soon as that ends.
        if (m_running)
            m_roundDue = true;
        else
            StartRound();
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
    HostPace m_pace;
    std::vector<Book> m_books;
    std::deque<std::uint64_t> m_pending;
    std::map<std::string, int> m_inFlight;
    std::uint64_t m_lastId = 0;
    bool m_running = false;
    bool m_roundDue = false;
    bool m_stopped = false;
    int m_finishedRounds = 0;
    int m_period = 0;
    std::function<void()> m_roundFinished;
    std::mt19937 m_random;
    std::atomic<bool> m_cancel{false};
    QObject m_receiver; // the context of the timers' and the wake-up's calls
    struct Done
    {
        std::uint64_t id;
        std::string host;
        BookPageResult page;
    };
    std::mutex m_doneMutex;
    std::deque<Done> m_done;
    FileDescriptor m_wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::unique_ptr<QSocketNotifier> m_wakeNotifier;
    QTimer m_roundTimer;
    QTimer m_listSettle;
    QTimer m_hostWake; // when a host's least interval has passed
    SiteRules m_rules;
    std::map<std::string, Clock::time_point> m_nextAllowed;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_watchedFolder;
    QString m_watchedFile;
    WorkerPool m_workers; // last: stopped and joined first, while everything it touches still lives
};

FetchEngine::FetchEngine(BookTable& m_list, FetchEngineOptions m_options)
    : m(std::make_unique<Impl>(m_list, std::move(m_options)))
{
}

FetchEngine::~FetchEngine() = default;

void FetchEngine::SetBooks(std::vector<WatchedBook> m_books)
{
    m->SetBooks(std::move(m_books));
}

Text FetchEngine::AddressOfRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(m->m_books.size()))
        return {};
    return m->m_books[static_cast<std::size_t>(row)].line.address;
}

bool FetchEngine::StartRound()
{
    return m->StartRound();
}

bool FetchEngine::RoundRunning() const
{
    return m->m_running;
}

int FetchEngine::FinishedRounds() const
{
    return m->m_finishedRounds;
}

void FetchEngine::SetRoundFinished(std::function<void()> callback)
{
    m->m_roundFinished = std::move(callback);
}

void FetchEngine::SetRecheckPeriod(int milliseconds)
{
    m->m_period = std::max(0, milliseconds);
    m->ArmRoundTimer();
}

int FetchEngine::NextRoundIn() const
{
    return m->m_roundTimer.isActive() ? m->m_roundTimer.remainingTime() : -1;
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
