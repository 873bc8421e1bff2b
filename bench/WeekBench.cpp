// A simulated week of watching, on the real schedule (HostSchedule, BookHabits) and a clock
// of its own, beside the schedule as it was: every book every 30 minutes, pages whole and
// uncompressed. 200 books on 10 hosts publish by a model of real habits: 40% once a day at
// a fixed time (give or take 20 minutes), 20% twice a day, 20% at random about once a day,
// 10% that stop after the week's second day, 10% finished. The history holds the newest
// 1,000 chapters found before the week (about four days of these 200 books); the rest is
// learnt from the sites' times as the week goes. Half the hosts send validators; a page is 120 KB, 25 KB
// compressed; a 304 and each request line block cost a few hundred bytes. Reads take 0.2
// to 1.5 s. The program restarts on the fourth day at 10:00: the reads under way are lost,
// so are the validators (kept in memory), and the schedule starts again from what the habit
// file kept (written and read back through its format), its first read of each book a
// first sight; beside it, the same restart with only the history to learn from, as before
// the habit file. Prints requests and bytes a day, the delay from a chapter's publication to its
// alert (a tick every 5 s), chapters found more than two hours late, the most requests to
// one host in a minute, wake-ups an hour, and checks the targets; exits 1 when one fails.

#include "PublishingModel.h"
#include "report/UpdateHistory.h"
#include "watch/BookHabits.h"
#include "watch/HabitFile.h"
#include "watch/HostSchedule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using qw::BookHabits;
using qw::HostSchedule;
using qw::WallTime;

constexpr int kHosts = 10;
constexpr int kBooksPerHost = 20;
constexpr auto kPeriod = minutes(30);
constexpr minutes kOffset = hours(8); // local time of the readers and the sites
constexpr long long kPageBytes = 120 * 1024;
constexpr long long kCompressedBytes = 25 * 1024;
constexpr long long kNotModifiedBytes = 300;
constexpr long long kRequestBytes = 400;   ///< request line and header lines
constexpr long long kValidatorBytes = 120; ///< If-None-Match and If-Modified-Since
constexpr int kDays = 7;
/// Three days and ten hours after the week's start: Thursday, 10:00.
constexpr auto kRestartAfter = days(3) + hours(10);

/// What a restart learns from.
enum class Restart { None, HabitFile, HistoryOnly };

using qw::bench::Habit;
using Kind = Habit;
using LearntHabitsByIndex = qw::LearntHabits;

struct Book : qw::bench::PublishingBook
{
    std::string hostName;
    bool validators = false;
};

// The week starts at local midnight of a day.
const WallTime kWeekStart = WallTime(sys_days(year(2026) / December / 1)) - kOffset;

std::vector<Book> MakeBooks(unsigned seed)
{
    std::vector<Book> books;
    for (qw::bench::PublishingBook& published :
         qw::bench::PublishingBooks(seed, kWeekStart, kDays, kHosts, kBooksPerHost)) {
        Book book{std::move(published), {}, false};
        book.hostName = "host" + std::to_string(book.host);
        book.validators = book.host % 2 == 0;
        books.push_back(std::move(book));
    }
    return books;
}

struct Figures
{
    long long requests = 0;
    long long bytes = 0;
    std::vector<double> delays; ///< minutes, one per chapter published in the week
    int late = 0;               ///< found more than two hours after publication (ongoing books)
    int mostPerHostMinute = 0;
    long long wakeUps = 0;     ///< the engine's timer firing
    long long idleWakeUps = 0; ///< of those, the ones that found nothing to send
    double finishedReadsADay = 0;
    std::map<int, long long> requestsByKind;
};

Figures Simulate(const std::vector<Book>& books, bool smart, unsigned seed, Restart restart)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    using TimePoint = HostSchedule::TimePoint;
    const TimePoint bootStart = TimePoint(hours(1000));
    const auto wallOf = [&](TimePoint at) { return kWeekStart + duration_cast<WallTime::duration>(at - bootStart); };

    // What the watch knows of each book: its habits (the history, then what it finds), the
    // newest chapter it has seen, and the validators' day.
    struct Known
    {
        BookHabits habits;
        std::size_t seen = 0;              ///< chapters published up to the last read
        std::optional<WallTime> wholeRead; ///< when the page was last read whole
        bool firstSight = false;           ///< the first read since the start: it learns no arrival
    };
    std::vector<Known> known(books.size());
    // What the history holds at the start: its newest entries across every book, as many
    // as it keeps.
    std::vector<std::pair<WallTime, std::size_t>> history;
    for (std::size_t i = 0; i < books.size(); ++i) {
        for (const WallTime at : books[i].published) {
            if (at < kWeekStart) {
                history.emplace_back(at, i);
                ++known[i].seen;
            }
        }
        known[i].habits.finished = books[i].habit == Kind::Finished;
    }
    std::sort(history.begin(), history.end());
    // The history as a start reads it: its newest entries, at the times they were found.
    const auto learnFromHistory = [&] {
        const std::size_t kept = std::min(history.size(), qw::UpdateHistory::kKeptEntries);
        for (auto entry = history.end() - static_cast<std::ptrdiff_t>(kept); entry != history.end(); ++entry) {
            known[entry->second].habits.arrivals.push_back(entry->first);
            known[entry->second].habits.lastChange = entry->first;
        }
    };
    learnFromHistory();
    TimePoint now = bootStart;
    qw::ScheduleOptions options{.jitter = [&] { return 0.9 + 0.2 * unit(random); }};
    if (smart) {
        options.waitOf = [&](std::uint64_t id, milliseconds period) {
            return qw::PlanNextRead(known[id - 1].habits, wallOf(now), kOffset, period).wait;
        };
    }
    std::vector<HostSchedule::Book> list;
    for (std::size_t i = 0; i < books.size(); ++i)
        list.push_back({i + 1, books[i].hostName});
    std::optional<HostSchedule> schedule;
    const auto start = [&] {
        schedule.emplace(options);
        schedule->SetBooks(list, now);
        schedule->SetPeriod(kPeriod, now);
    };
    start();
    // The program ends and starts again: what it kept in memory is gone.
    const auto restartProgram = [&](auto& finishes) {
        finishes = {};
        LearntHabitsByIndex kept;
        for (std::size_t i = 0; i < books.size(); ++i)
            kept[std::to_string(i)] = known[i].habits;
        const qw::LearntHabits read = qw::ParseHabits(qw::HabitText(kept, wallOf(now)), wallOf(now));
        for (std::size_t i = 0; i < books.size(); ++i) {
            Known& state = known[i];
            state.wholeRead.reset();
            state.firstSight = true;
            const bool finished = state.habits.finished; // the first read's page says so again
            state.habits = {};
            if (restart == Restart::HabitFile) {
                if (const auto entry = read.find(std::to_string(i)); entry != read.end())
                    state.habits = entry->second;
            }
            state.habits.finished = finished;
        }
        if (restart == Restart::HistoryOnly)
            learnFromHistory();
        start();
    };
    bool restarted = restart == Restart::None;

    Figures figures;
    std::map<std::pair<std::string, long long>, int> perMinute;
    struct Finish
    {
        TimePoint at;
        HostSchedule::Book book;
        TimePoint started;
        bool operator>(const Finish& other) const { return at > other.at; }
    };
    std::priority_queue<Finish, std::vector<Finish>, std::greater<>> finishes;
    const TimePoint end = bootStart + days(kDays);
    long long finishedReads = 0;
    bool woken = false;
    while (now < end) {
        if (!restarted && now >= bootStart + kRestartAfter) {
            restarted = true;
            restartProgram(finishes);
        }
        const std::vector<HostSchedule::Book> sent = schedule->Next(now);
        figures.idleWakeUps += woken && sent.empty() ? 1 : 0;
        for (const HostSchedule::Book& book : sent) {
            ++figures.requests;
            const long long minute = duration_cast<minutes>(now - bootStart).count();
            figures.mostPerHostMinute = std::max(figures.mostPerHostMinute, ++perMinute[{book.host, minute}]);
            finishes.push({now + milliseconds(200 + static_cast<long long>(unit(random) * 1300)), book, now});
        }
        std::optional<TimePoint> wake = schedule->NextWake(now);
        if (wake)
            wake = std::min(*wake, now + minutes(1)); // the engine looks at least once a minute
        if (!restarted)
            wake = std::min(wake.value_or(bootStart + kRestartAfter), bootStart + kRestartAfter);
        const bool byFinish = !finishes.empty() && (!wake || finishes.top().at <= *wake);
        const TimePoint next = byFinish ? finishes.top().at : wake.value_or(now + minutes(1));
        woken = !byFinish;
        figures.wakeUps += woken ? 1 : 0;
        now = std::max(now, next);
        while (!finishes.empty() && finishes.top().at <= now) {
            const Finish done = finishes.top();
            finishes.pop();
            const std::size_t i = done.book.id - 1;
            const Book& book = books[i];
            Known& state = known[i];
            finishedReads += book.habit == Kind::Finished ? 1 : 0;
            ++figures.requestsByKind[static_cast<int>(book.habit)];
            // The page as it was when the request reached the site.
            const WallTime asked = wallOf(done.started);
            std::size_t published = state.seen;
            while (published < book.published.size() && book.published[published] <= asked)
                ++published;
            const bool changed = published > state.seen;
            const bool fresh = state.wholeRead && asked - *state.wholeRead < hours(24);
            figures.bytes += kRequestBytes;
            if (smart && book.validators && !changed && fresh) {
                figures.bytes += kValidatorBytes + kNotModifiedBytes;
            } else {
                figures.bytes +=
                    smart ? kCompressedBytes + (book.validators && state.wholeRead ? kValidatorBytes : 0) : kPageBytes;
                state.wholeRead = asked;
            }
            const bool firstSight = std::exchange(state.firstSight, false);
            if (firstSight && !state.habits.lastChange)
                state.habits.lastChange = wallOf(now);
            if (changed) {
                // The alert comes at the next tick of the comparison, every 5 seconds.
                const auto tick = seconds(5);
                const WallTime found = wallOf(now);
                const WallTime alert = found + (tick - duration_cast<seconds>(found.time_since_epoch()) % tick);
                for (std::size_t c = state.seen; c < published; ++c) {
                    const double delay = duration<double, std::ratio<60>>(alert - book.published[c]).count();
                    if (book.published[c] >= kWeekStart) {
                        figures.delays.push_back(delay);
                        figures.late += delay > 120 ? 1 : 0;
                    }
                    history.emplace_back(found, i);
                    // The site's time of the chapter; a first sight has no chapter before to
                    // tell a new one from (the alert comes from the comparison store).
                    if (!firstSight)
                        state.habits.arrivals.push_back(book.published[c]);
                }
                std::erase_if(state.habits.arrivals, [&](WallTime at) { return found - at >= qw::kHabitMemory; });
                if (!firstSight)
                    state.habits.lastChange = found;
                state.seen = published;
                if (smart && !firstSight)
                    schedule->Replan(done.book.id);
            }
            schedule->SetLeastInterval(done.book.host, milliseconds(0));
            schedule->Finished(done.book.id, {}, now);
        }
    }
    figures.finishedReadsADay = static_cast<double>(finishedReads) / (kDays * 0.1 * books.size());
    std::sort(figures.delays.begin(), figures.delays.end());
    return figures;
}

double Percentile(const std::vector<double>& sorted, double share)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(share * static_cast<double>(sorted.size())))];
}

bool Held(const Figures& today, const Figures& smart)
{
    return smart.bytes * 10 <= today.bytes && smart.requests * 2 <= today.requests &&
           Percentile(smart.delays, 0.5) <= 0.5 * Percentile(today.delays, 0.5) &&
           Percentile(smart.delays, 0.95) <= Percentile(today.delays, 0.95) && smart.late == 0 &&
           smart.finishedReadsADay <= 2;
}

void PrintTable(const Figures& today, const Figures& smart)
{
    std::printf("| | every book every 30 minutes, whole pages | per-book schedule, compressed, validators | ratio |\n");
    std::printf("|---|---|---|---|\n");
    const auto row = [](const char* name, double a, double b, const char* unit) {
        std::printf("| %s | %.1f %s | %.1f %s | %.2f× |\n", name, a, unit, b, unit, a > 0 ? b / a : 0.0);
    };
    row("requests a day", static_cast<double>(today.requests) / kDays, static_cast<double>(smart.requests) / kDays, "");
    row("bytes on the wire a day", static_cast<double>(today.bytes) / kDays / 1048576.0,
        static_cast<double>(smart.bytes) / kDays / 1048576.0, "MiB");
    row("delay to the alert, median", Percentile(today.delays, 0.5), Percentile(smart.delays, 0.5), "min");
    row("delay to the alert, 95th percentile", Percentile(today.delays, 0.95), Percentile(smart.delays, 0.95), "min");
    row("delay to the alert, longest", today.delays.empty() ? 0 : today.delays.back(),
        smart.delays.empty() ? 0 : smart.delays.back(), "min");
    row("chapters found over two hours late", today.late, smart.late, "");
    row("most requests to one host in a minute", today.mostPerHostMinute, smart.mostPerHostMinute, "");
    row("wake-ups an hour", static_cast<double>(today.wakeUps) / (kDays * 24),
        static_cast<double>(smart.wakeUps) / (kDays * 24), "");
    row("wake-ups an hour that sent nothing", static_cast<double>(today.idleWakeUps) / (kDays * 24),
        static_cast<double>(smart.idleWakeUps) / (kDays * 24), "");
    row("reads of a finished book a day", today.finishedReadsADay, smart.finishedReadsADay, "");
    const char* kinds[] = {"at a fixed time", "twice a day", "at random", "stopped after day 2", "finished"};
    for (const auto& [kind, count] : smart.requestsByKind)
        std::printf("reads a day of a book published %s: %.1f\n", kinds[kind],
                    static_cast<double>(count) / kDays /
                        (kind == 0  ? 80
                         : kind < 3 ? 40
                                    : 20));
}

} // namespace

int main()
{
    bool held = true;
    const auto started = steady_clock::now();
    for (const unsigned seed : {20261217u, 1u, 2u}) {
        const std::vector<Book> books = MakeBooks(seed);
        const Figures today = Simulate(books, false, seed, Restart::HabitFile);
        const Figures smart = Simulate(books, true, seed, Restart::HabitFile);
        const Figures historyOnly = Simulate(books, true, seed, Restart::HistoryOnly);
        if (seed == 20261217u)
            PrintTable(today, smart);
        std::printf("habits drawn with seed %u: %zu chapters in the week; requests %.2f×, bytes %.2f×, median delay "
                    "%.1f / %.1f min, 95th percentile %.1f / %.1f min, longest %.1f min, over two hours late %d, %s\n",
                    seed, smart.delays.size(),
                    static_cast<double>(smart.requests) / static_cast<double>(today.requests),
                    static_cast<double>(smart.bytes) / static_cast<double>(today.bytes), Percentile(smart.delays, 0.5),
                    Percentile(today.delays, 0.5), Percentile(smart.delays, 0.95), Percentile(today.delays, 0.95),
                    smart.delays.empty() ? 0 : smart.delays.back(), smart.late, Held(today, smart) ? "held" : "MISSED");
        std::printf("  restarted with only the history: requests %.2f×, bytes %.2f×, median delay %.1f min, 95th "
                    "percentile %.1f min, longest %.1f min, over two hours late %d\n",
                    static_cast<double>(historyOnly.requests) / static_cast<double>(today.requests),
                    static_cast<double>(historyOnly.bytes) / static_cast<double>(today.bytes),
                    Percentile(historyOnly.delays, 0.5), Percentile(historyOnly.delays, 0.95),
                    historyOnly.delays.empty() ? 0 : historyOnly.delays.back(), historyOnly.late);
        held = Held(today, smart) && held;
    }
    std::printf("%.2f s to simulate nine weeks\n", duration<double>(steady_clock::now() - started).count());
    std::printf("%s\n", held ? "every target held" : "A TARGET WAS MISSED");
    return held ? 0 : 1;
}
