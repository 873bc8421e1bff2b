#include "watch/FetchEngine.h"

#include "http/FetchLog.h"
#include "http/TransferHooks.h"
#include "read/SiteRulesCache.h"
#include "report/UpdateHistory.h"
#include "storage/NativePath.h"
#include "text/CodePage.h"
#include "watch/BookRow.h"
#include "watch/HabitFile.h"
#include "watch/HabitLoader.h"
#include "watch/HostSchedule.h"
#include "watch/ResultHandOff.h"
#include "watch/TocRoutes.h"
#include "watch/ValidatorCache.h"
#include "watch/WallAnchor.h"
#include "watch/WatchListFollower.h"
#include "watch/WorkerPool.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace qw {
namespace {

using namespace std::chrono_literals;

// The schedule is looked at at least this often: the timers run on a clock that stops while
// the machine sleeps, the schedule's does not.
constexpr auto kLongestTimerWait = 60s;
// What the books taught reaches the habit file this long after, so a burst of chapters is
// one write.
constexpr auto kHabitSaveDelay = 60s;
constexpr auto kOffsetLookEvery = 60s;

// The source that reads a book: the one it names (by bookSourceUrl, exactly, enabled or
// not), else the one its address finds. A named source that is missing or cannot run reads
// nothing, and `note` says why; the other layers still read the book.
const BookSource* SourceOfBook(const BookSources& sources, TextView address, const BookSetting& setting,
                               std::string& note)
{
    if (setting.origin.empty())
        return sources.ForAddress(address);
    const BookSource* named = sources.ByUrl(setting.origin);
    if (!named)
        note = "书源没有读取：书源.json 中没有“" + setting.origin + "”";
    else if (!named->CanRun())
        note = "书源“" + named->name + "”没有读取：" + named->unsupported;
    return named && named->CanRun() ? named : nullptr;
}

} // namespace

// The Qt wiring around the schedule: the wake-up timer, the workers, the hand-off of their
// results and the rows.
struct FetchEngine::Impl
{
    Impl(BookTable& table, FetchEngineOptions engineOptions)
        : m_list(table), m_options(std::move(engineOptions)),
          m_schedule(
              {.hostsAtOnce = m_options.hostsAtOnce,
               .requestsPerHost = m_options.requestsPerHost,
               .firstPause = m_options.firstPause,
               .longestPause = m_options.longestPause,
               .jitter = m_options.jitter,
               .waitOf = [this](std::uint64_t id, std::chrono::milliseconds period) { return WaitOf(id, period); }}),
          m_workers(std::max(1, m_options.hostsAtOnce) * std::max(1, m_options.requestsPerHost))
    {
        if (!m_options.reader)
            m_options.reader = [](const Text& address, const BookPageOptions& options) {
                return ReadBookPage(address, options);
            };
        if (!m_options.clock) {
            m_options.clock = [] { return BootClock::now(); };
            if (!m_options.wallClock)
                m_options.wallClock = [] { return std::chrono::system_clock::now(); };
        }
        if (!m_options.utcOffsetMinutes)
            m_options.utcOffsetMinutes = [] { return QDateTime::currentDateTime().offsetFromUtc() / 60; };
        const WallTime wall = m_options.wallClock ? m_options.wallClock() : std::chrono::system_clock::now();
        m_wall.Take(m_options.clock(), wall, std::chrono::minutes(m_options.utcOffsetMinutes()));
        m_wakeTimer.setSingleShot(true);
        // A coarse timer would round the jittered times to whole seconds again.
        m_wakeTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_wakeTimer, &QTimer::timeout, &m_receiver, [this] { Pump(); });
        m_saveTimer.setSingleShot(true);
        m_saveTimer.setInterval(kHabitSaveDelay);
        QObject::connect(&m_saveTimer, &QTimer::timeout, &m_receiver, [this] { SaveHabits(); });
        StartLoadingHabits();
    }

    ~Impl() { Stop(); }

    BootClock::time_point Now() const { return m_options.clock(); }
    // The wall clock as the schedule's clock moves it: the test clock moves both.
    WallTime WallNow() const { return m_wall.WallAt(Now()); }

    // The system clock was set (an NTP correction after start): the books' hours follow it.
    void FollowWallClock(BootClock::time_point now)
    {
        // The zone's offset moves with summer time; looking it up reads the zone's file.
        bool offsetMoved = false;
        if (!m_offsetLookedAt || now - *m_offsetLookedAt >= kOffsetLookEvery || now < *m_offsetLookedAt) {
            m_offsetLookedAt = now;
            offsetMoved = std::chrono::minutes(m_options.utcOffsetMinutes()) != m_wall.UtcOffset();
        }
        const WallTime wall = m_options.wallClock ? m_options.wallClock() : WallNow();
        const bool drifted = m_options.wallClock && m_wall.Drifted(now, wall);
        if (!drifted && !offsetMoved)
            return;
        qCInfo(lcFetch) << "the system clock or its zone's offset changed; the books' hours follow it";
        m_wall.Take(now, wall, std::chrono::minutes(m_options.utcOffsetMinutes()));
        for (const BookRow& row : m_rows)
            m_schedule.Replan(row.id);
    }

    ShownClock Shown() const
    {
        return {QDateTime::currentDateTimeUtc(),
                static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(m_wall.UtcOffset()).count())};
    }

    std::chrono::milliseconds WaitOf(std::uint64_t id, std::chrono::milliseconds period) const
    {
        const BookRow* row = m_options.smartSchedule ? FindConst(id) : nullptr;
        return row ? PlanNextRead(row->habits, WallNow(), m_wall.UtcOffset(), period).wait : period;
    }

    const BookRow* FindConst(std::uint64_t id) const
    {
        const auto found = std::find_if(m_rows.begin(), m_rows.end(), [id](const BookRow& b) { return b.id == id; });
        return found == m_rows.end() ? nullptr : &*found;
    }

    // What was learnt before this start is read off this thread; until it is in, the books
    // are read as they would be anyway (at once), and it joins what they taught meanwhile.
    void StartLoadingHabits()
    {
        if (!m_options.smartSchedule)
            return;
        FileSystem* files = &Files();
        m_loader = std::make_unique<HabitLoader>(
            [files, habitPath = NativePath(HabitFile()), historyPath = NativePath(HistoryFile()), now = WallNow()] {
                return LoadLearntHabits(*files, habitPath, historyPath, now);
            },
            [this](LearntHabits learnt) { TakeLearnt(std::move(learnt)); });
    }

    void TakeLearnt(LearntHabits learnt)
    {
        if (m_stopped)
            return;
        m_learnt = std::move(learnt);
        for (BookRow& row : m_rows) {
            if (!AdoptLearnt(row))
                continue;
            m_schedule.Replan(row.id);
            ShowPlan(row, Now());
        }
        if (m_habitsChanged)
            m_saveTimer.start();
        Pump();
    }

    // A row takes what was learnt of its title before this start.
    bool AdoptLearnt(BookRow& row) const
    {
        if (!m_learnt || row.duplicate)
            return false;
        const auto learnt = m_learnt->find(row.line.title);
        if (learnt == m_learnt->end())
            return false;
        JoinLearnt(row.habits, learnt->second, row.lastRead.has_value());
        return true;
    }

    // The book's habits changed: the file follows, within a minute.
    void NoteLearnt(const BookRow& row)
    {
        if (m_learnt)
            (*m_learnt)[row.line.title] = row.habits;
        m_habitsChanged = true;
        if (!m_saveTimer.isActive())
            m_saveTimer.start();
    }

    void SaveHabits()
    {
        // Before what was learnt is in, the rows know too little to replace it.
        if (!m_habitsChanged || !m_loader || !m_loader->Delivered())
            return;
        m_habitsChanged = false;
        LearntHabits ours;
        for (const BookRow& row : m_rows) {
            if (!row.duplicate)
                ours[row.line.title] = row.habits;
        }
        HabitStore(NativePath(HabitFile()), Files()).Write(ours, WallNow());
    }

    FileSystem& Files() const { return m_options.files ? *m_options.files : LocalFiles(); }

    void Stop()
    {
        if (!m_stopped)
            SaveHabits();
        m_stopped = true;
        m_saveTimer.stop();
        m_cancel = true;
        m_wakeTimer.stop();
        m_follower.Stop();
        m_workers.Stop();
    }

    BookRow* Find(std::uint64_t id) { return const_cast<BookRow*>(std::as_const(*this).FindConst(id)); }

    int IndexOf(const BookRow& row) const { return static_cast<int>(&row - m_rows.data()); }

    void SetBooks(std::vector<WatchedBook> lines)
    {
        if (m_stopped)
            return;
        if (std::equal(m_rows.begin(), m_rows.end(), lines.begin(), lines.end(),
                       [](const BookRow& row, const WatchedBook& line) { return row.line == line; }))
            return;
        m_rows = RowsForLines(std::move(m_rows), std::move(lines), m_lastId);
        TakeSettings();
        for (BookRow& row : m_rows) {
            if (!row.lastRead && row.habits.arrivals.empty() && !row.habits.lastChange)
                AdoptLearnt(row);
        }
        m_list.DeleteAllRows();
        for (const BookRow& row : m_rows) {
            const int index = m_list.AppendRow();
            m_list.SetCellText(index, BookTable::NumberColumn, std::to_string(index + 1));
            m_list.SetCellText(index, BookTable::TitleColumn, row.line.title);
            ShowBookRow(m_list, index, row, Shown());
        }
        ScheduleBooks();
    }

    // Each row takes the reader's setting for its address, as the file holds it now.
    void TakeSettings()
    {
        const std::shared_ptr<const BookSettings> settings = m_settings.Current();
        for (BookRow& row : m_rows) {
            const auto found = settings->find(row.line.address);
            row.setting = found == settings->end() ? BookSetting() : found->second;
        }
    }

    void ScheduleBooks()
    {
        std::vector<HostSchedule::Book> watched;
        for (const BookRow& row : m_rows) {
            if (!row.duplicate)
                watched.push_back({row.id, row.host, row.setting.paused});
        }
        m_schedule.SetBooks(watched, Now());
        Pump();
    }

    void SettingsChanged()
    {
        if (m_stopped)
            return;
        std::vector<BookSetting> before;
        for (const BookRow& row : m_rows)
            before.push_back(row.setting);
        TakeSettings();
        ScheduleBooks();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].setting != before[i])
                ShowPlan(m_rows[i], Now());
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
        FollowWallClock(now);
        m_busy = m_busy || m_schedule.Busy();
        for (const HostSchedule::Book& next : m_schedule.Next(now)) {
            if (const BookRow* row = Find(next.id))
                Dispatch(*row);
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

    void Dispatch(const BookRow& row)
    {
        const std::uint64_t id = row.id;
        const Text address = row.line.address;
        std::optional<KeptValidators> kept = m_validators.For(address, Now());
        std::optional<KeptTocRoute> route = m_tocRoutes.For(address, Now());
        auto read = [this, id, address, kept = std::move(kept), route = std::move(route), setting = row.setting] {
            // The rules are looked at here, on the worker: reading them is no work for the window.
            const std::shared_ptr<const SiteRules> rules = m_rules.Current();
            const std::shared_ptr<const BookSources> sources = m_sources.Current();
            const SiteRule* rule = rules->ForAddress(address);
            std::string sourceNote;
            const BookSource* source = SourceOfBook(*sources, address, setting, sourceNote);
            const std::string ruleKey = RuleKey(rule, source);
            BookPageOptions options{
                .handleEvents = false, .cancel = &m_cancel, .rule = rule, .source = source, .setting = &setting};
            // Validators hold for the rule that read the page they came with.
            if (kept && kept->ruleKey == ruleKey)
                options.validators = kept->page;
            // So does the table of contents' address, with what the book page gave beside it.
            if (route && route->ruleKey == ruleKey)
                options.tocRoute = route->route;
            BookPageResult result = m_options.reader(address, options);
            m_results.Post(
                {id, std::move(result), rule ? rule->leastIntervalSeconds : 0, ruleKey, std::move(sourceNote)});
        };
        // The worker that read the host's last page still holds its connection.
        m_workers.Submit(std::move(read), row.host);
    }

    void OnResults(std::deque<FinishedCheck>& batch)
    {
        for (const FinishedCheck& check : batch)
            OnResult(check);
        Pump();
    }

    void OnResult(const FinishedCheck& check)
    {
        if (m_stopped)
            return;
        const auto now = Now();
        BookRow* row = Find(check.id);
        if (row)
            m_schedule.SetLeastInterval(row->host, std::chrono::seconds(check.leastIntervalSeconds));
        m_schedule.Finished(check.id, CheckOutcome::Of(check.page), now);
        if (!row)
            return;
        m_validators.Record(row->line.address, check.page, check.ruleKey, now);
        m_tocRoutes.Record(row->line.address, check.page, check.ruleKey, now);
        std::optional<QDateTime> pausedUntil;
        if (const auto until = m_schedule.Pace().PausedUntil(row->host); !check.page.found && until > now) {
            pausedUntil = QDateTime::currentDateTime().addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
        }
        row->sourceNote = check.sourceNote;
        const Text previousChapter = row->chapter;
        // Local time only when shown: it costs a time zone look-up.
        RecordCheck(*row, check.page, QDateTime::currentDateTimeUtc(), pausedUntil);
        if (m_options.smartSchedule) {
            const BookHabits& habits = row->habits;
            const auto arrivals = habits.arrivals.size();
            const auto lastChange = habits.lastChange;
            const bool finished = habits.finished;
            if (LearnFromCheck(*row, previousChapter, check.page, WallNow()))
                m_schedule.Replan(row->id);
            if (habits.arrivals.size() != arrivals || habits.lastChange != lastChange || habits.finished != finished)
                NoteLearnt(*row);
        }
        ShowPlan(*row, now);
    }

    // The row's tooltip follows the book's habits and its next read.
    void ShowPlan(BookRow& row, BootClock::time_point now)
    {
        row.usualHours = UsualHoursText(ChapterWindows(row.habits, WallNow(), m_wall.UtcOffset()));
        if (const auto due = m_schedule.DueOf(row.id))
            row.nextRead = QDateTime::currentDateTimeUtc().addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count());
        else
            row.nextRead.reset();
        ShowBookRow(m_list, IndexOf(row), row, Shown());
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
        std::set<std::string> hosts;
        for (const BookRow& row : m_rows) {
            if (!hosts.insert(row.host).second)
                continue; // a host's earliest book is the same for each of its rows
            const auto due = m_schedule.NextRoundDue(row.host);
            if (due && (!earliest || *due < *earliest))
                earliest = due;
        }
        if (!earliest)
            return -1;
        const long long wait = std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - now).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, std::numeric_limits<int>::max()));
    }

    void NetworkReturned()
    {
        if (m_stopped)
            return;
        DropKeptConnections(); // they were made on the network that went away
        m_schedule.NetworkReturned(Now());
        Pump();
    }

    void NetworkLost()
    {
        if (m_stopped)
            return;
        m_schedule.NetworkLost(Now());
        Pump();
    }

    void Resumed()
    {
        if (m_stopped)
            return;
        // A connection kept from before the sleep may lead nowhere now.
        DropKeptConnections();
        m_schedule.Woke(Now());
        Pump();
    }

    BookTable& m_list;
    FetchEngineOptions m_options;
    HostSchedule m_schedule;
    std::vector<BookRow> m_rows;
    std::uint64_t m_lastId = 0;
    WallAnchor m_wall{{}, {}, std::chrono::minutes(0)};
    std::optional<BootClock::time_point> m_offsetLookedAt;
    std::optional<LearntHabits> m_learnt; ///< by title: what was learnt before this start, once read
    bool m_habitsChanged = false;         ///< since the habit file was last written
    bool m_busy = false;
    bool m_stopped = false;
    int m_timesIdle = 0;
    std::function<void()> m_wentIdle;
    std::atomic<bool> m_cancel{false};
    QObject m_receiver; // the context of the timer's calls
    QTimer m_wakeTimer;
    QTimer m_saveTimer;
    ResultHandOff m_results{[this](std::deque<FinishedCheck>& batch) { OnResults(batch); }};
    SiteRulesCache m_rules{Files()};
    BookSourcesCache m_sources{Files()};
    FollowedFile<BookSettings> m_settings{Files(), NativePath(BookSettingsFile()), LoadBookSettingsFrom};
    ValidatorCache m_validators;
    TocRoutes m_tocRoutes;
    WatchListFollower m_follower{Files(), [this](std::vector<WatchedBook> lines) { SetBooks(std::move(lines)); }};
    std::unique_ptr<HabitLoader> m_loader; // before the workers: gone before what its delivery touches
    WorkerPool m_workers;                  // last: stopped and joined first, while everything it touches still lives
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

void FetchEngine::BookSettingsChanged()
{
    m->SettingsChanged();
}

bool FetchEngine::PausedOfRow(int row) const
{
    return row >= 0 && row < static_cast<int>(m->m_rows.size()) &&
           m->m_rows[static_cast<std::size_t>(row)].setting.paused;
}

Text FetchEngine::AddressOfRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(m->m_rows.size()))
        return {};
    return m->m_rows[static_cast<std::size_t>(row)].line.address;
}

Text FetchEngine::TitleOfRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(m->m_rows.size()))
        return {};
    return m->m_rows[static_cast<std::size_t>(row)].line.title;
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

void FetchEngine::ClockMoved()
{
    m->Pump();
}

void FetchEngine::Resumed()
{
    m->Resumed();
}

void FetchEngine::NetworkReturned()
{
    m->NetworkReturned();
}

void FetchEngine::NetworkLost()
{
    m->NetworkLost();
}

bool FetchEngine::HabitsLoaded() const
{
    return !m->m_loader || m->m_loader->Delivered();
}

void FetchEngine::FollowWatchList()
{
    m->m_follower.Start();
}

void FetchEngine::Stop()
{
    m->Stop();
}

} // namespace qw
