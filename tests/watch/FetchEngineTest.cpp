/*
 * Drives the watch engine with lists of books and checks what reaches an in-memory table: cells,
 * failure notes and tooltips. ScriptedSites stands behind the engine's page reader and records who
 * was asked and how many requests overlapped; other tests serve real pages on loopback. The
 * fixture owns the sites, the table, the engine and an atomic clock that moves only through
 * Advance or MoveClock, so pauses and periods end when a test says so. An answer is picked when
 * its request arrives, so it must be scripted before the step that triggers the read. Results come
 * from worker threads, so tests wait for them before looking.
 */
#include "watch/FetchEngine.h"

#include "FileBytes.h"
#include "ForwardingFileSystem.h"
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "report/UpdateHistory.h"
#include "storage/NativePath.h"
#include "watch/HabitFile.h"
#include "watch/HostPace.h"
#include "watch/WatchList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::MemoryBookTable;
using test::RecordedRequest;
using test::Reply;

using test::WaitUntil;

// Sets together the fields that make a read a good one. Status and layer keep their defaults;
// tests of scheduling and tooltips set them on the returned copy.
BookPageResult Found(const Text& chapter, const Text& time = "12:00")
{
    BookPageResult result;
    result.found = true;
    result.scope = FailureScope::None;
    result.httpStatus = 200;
    result.chapter = chapter;
    result.time = time;
    return result;
}

/// A failed read: without a status, one of reaching the host.
BookPageResult Failed(const std::string& reason, int status = 0)
{
    BookPageResult result;
    result.reason = reason;
    result.httpStatus = status;
    result.connectionFailure = status == 0;
    // With a status the host did answer, so ScopeOfFailure decides how far the failure reaches;
    // Failed("...", 503) is therefore no connection failure. With status 0 the whole host counts
    // as failed.
    result.scope = status == 0 ? FailureScope::Host : ScopeOfFailure(TransferFault::None, status, false);
    return result;
}

/// A site of many hosts behind the engine's reader: answers as the test said when the
/// request came (a refusal when it said nothing), after a delay, and records who asked when and how many requests
/// overlapped.
class ScriptedSites
{
public:
    // Real time, not the fixture's clock. Being above zero, it lets requests overlap so that the
    // high-water marks mean something. The reader takes it before locking the mutex, so change it
    // only while no request is running.
    std::chrono::milliseconds delay = 20ms;
    /// The clock the answers' times are read from; set before the first request.
    std::function<BootClock::time_point()> clock = [] { return BootClock::now(); };

    // Replaces what was said before for this address. A request already under way has copied its
    // answer and still returns the old one.
    void Answer(const Text& address, BookPageResult result)
    {
        std::lock_guard lock(m_mutex);
        m_answers[address] = std::move(result);
    }
    /// The page at `address` takes `time` to answer instead of `delay`.
    void Slow(const Text& address, std::chrono::milliseconds time)
    {
        // Looked up once, when a request comes, so a read that is already waiting keeps the time
        // it started with. The dropped-result test relies on that.
        std::lock_guard lock(m_mutex);
        m_delays[address] = time;
    }

    // The returned function holds `this`, so the sites must outlive every engine that reads
    // through it. It may run on several threads at once; what it shares is touched under the
    // mutex.
    PageReader Reader()
    {
        return [this](const Text& address, const BookPageOptions& options) {
            const std::atomic<bool>& cancel = *options.cancel;
            const std::string host = HostKey(address);
            // An address without an answer is refused with status 0, which makes it a failure of
            // its host and not only of the book.
            BookPageResult result = Failed("连接被拒绝");
            std::chrono::milliseconds wait = delay;
            {
                // This lock covers only the bookkeeping at the start. Held through the wait below,
                // it would let one request in at a time and no overlap could ever be seen.
                std::lock_guard lock(m_mutex);
                if (const auto answer = m_answers.find(address); answer != m_answers.end())
                    result = answer->second;
                if (const auto slow = m_delays.find(address); slow != m_delays.end())
                    wait = slow->second;
                // Recorded at the start of a request, while m_times is filled at its end.
                // Requests() thus counts what was asked and AnswerTimes() what was answered.
                m_requests.push_back(address);
                // The first request of a host creates its count at zero. Finished hosts stay in
                // the map with a count of 0.
                const int perHost = ++m_inFlight[host];
                m_mostPerHost = std::max(m_mostPerHost, perHost);
                // Because idle hosts stay in the map, its size would count too many. With {site0:
                // 1, site1: 0, site2: 1} two hosts are busy, not three.
                int hosts = 0;
                for (const auto& [name, count] : m_inFlight)
                    hosts += count > 0 ? 1 : 0;
                m_mostHosts = std::max(m_mostHosts, hosts);
            }
            // Waits in steps of a millisecond so that an engine being closed is not held up by a
            // slow page. A cancelled read still falls through to the lines below, so the in-flight
            // count is taken back down.
            for (auto waited = 0ms; waited < wait && !cancel; waited += 1ms)
                std::this_thread::sleep_for(1ms);
            std::lock_guard lock(m_mutex);
            --m_inFlight[host];
            m_times.push_back(clock());
            return result;
        };
    }

    // Returns a copy made under the lock, since workers may append while the test looks at it.
    std::vector<Text> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    /// When each answer was given, in order, on `clock`.
    std::vector<BootClock::time_point> AnswerTimes() const
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
    // The highest overlap since the object was made; it never goes down between rounds.
    int MostPerHost() const
    {
        std::lock_guard lock(m_mutex);
        return m_mostPerHost;
    }
    int MostHosts() const
    {
        std::lock_guard lock(m_mutex);
        return m_mostHosts;
    }

private:
    mutable std::mutex m_mutex;
    std::map<Text, BookPageResult> m_answers;
    std::map<Text, std::chrono::milliseconds> m_delays;
    std::vector<Text> m_requests;
    std::vector<BootClock::time_point> m_times;
    std::map<std::string, int> m_inFlight;
    int m_mostPerHost = 0;
    int m_mostHosts = 0;
};

Text Address(int host, int book)
{
    return "http://site" + std::to_string(host) + ".test/info/" + std::to_string(book);
}

// Interleaves the hosts, so the row of a book is book * hosts + host. Books(2, 3) puts host 0 in
// rows 0, 2 and 4 and host 1 in rows 1, 3 and 5, which the tests below use to find rows.
std::vector<WatchedBook> Books(int hosts, int perHost)
{
    std::vector<WatchedBook> books;
    for (int book = 0; book < perHost; ++book) {
        for (int host = 0; host < hosts; ++host)
            books.push_back({"book" + std::to_string(host) + "-" + std::to_string(book), Address(host, book)});
    }
    return books;
}

} // namespace

// The fixture's name is the suite's, so it lives in a namespace of its own, where it hides
// the engine's class.
namespace engine_test {
namespace {

/// An engine on a clock of the test's own: time moves only when the test says so, so a
/// pause ends when the test advances past it, never by waiting. The verbs wait only for the
/// workers' results to reach the rows.
class FetchEngine : public testing::Test
{
protected:
    /// The engine, reading through `sites`.
    qw::FetchEngine& WatchSites(FetchEngineOptions options = {})
    {
        // Overwrites any reader the caller put into the options.
        options.reader = sites.Reader();
        return Watch(std::move(options));
    }
    /// The engine, reading with `options.reader`, real pages when it is empty.
    qw::FetchEngine& Watch(FetchEngineOptions options = {})
    {
        options.clock = [this] { return m_now.load(); };
        // The new engine is built before the assignment destroys an old one. A test that needs a
        // second engine calls Close first, so that two never work on the same table.
        m_engine = std::make_unique<qw::FetchEngine>(table, std::move(options));
        return *m_engine;
    }
    /// The engine's clock moves on by `time`, as if the program had waited that long, and
    /// the engine looks at it: whatever fell due meanwhile starts now.
    void Advance(std::chrono::milliseconds time)
    {
        m_now = m_now.load() + time;
        // Tells the engine the machine woke from sleep, which does more than move time: it also
        // gives up kept connections, as WakingDropsTheKeptConnections shows. MoveClock is for
        // tests where only the time should change.
        m_engine->Resumed();
    }
    /// The clock moves on by `time` and the engine is told so, as a benchmark's clock is.
    void MoveClock(std::chrono::milliseconds time)
    {
        m_now = m_now.load() + time;
        m_engine->ClockMoved();
    }
    /// A round at once on every host; true once it has ended and every result is in the rows.
    [[nodiscard]] bool RunRound()
    {
        // The check is requested before the wait, so Busy() is already true when FinishRounds
        // first looks and the wait cannot end too early.
        m_engine->CheckNow();
        return FinishRounds();
    }
    /// True once no round runs and nothing is in flight: every result is in the rows.
    [[nodiscard]] bool FinishRounds()
    {
        // Gives false when the wait runs out, hence the nodiscard. A round stays busy while a
        // paused host still has books to read, so tests with such a host wait for a cell or use
        // ResultsShown instead.
        return WaitUntil([&] { return !m_engine->Busy(); });
    }
    /// True once `count` more results than before `before` have reached the rows.
    [[nodiscard]] bool ResultsShown(int before, int count)
    {
        // marksSet only grows, so `before` has to be taken ahead of the step that causes the
        // results. Making a row counts as well: a new book that fails adds two.
        return WaitUntil([&] { return table.marksSet >= before + count; });
    }
    /// Ends the engine now, with whatever is under way.
    void Close() { m_engine.reset(); }
    BootClock::time_point Now() const { return m_now.load(); }

    // Declared ahead of m_engine, so they are destroyed after it. The engine writes to the table
    // and its workers call into the sites until it is gone.
    ScriptedSites sites;
    MemoryBookTable table;

private:
    // Atomic because workers read it, through the sites' clock, while the test moves it. Only the
    // test's thread writes, so the separate load and store in Advance and MoveClock lose nothing.
    std::atomic<BootClock::time_point> m_now{BootClock::now()};
    std::unique_ptr<qw::FetchEngine> m_engine;

    // Puts the answer times on the same clock as the engine, so a test can compare a pause with
    // the exact time it advanced.
    void SetUp() override
    {
        sites.clock = [this] { return m_now.load(); };
    }
};

// Six hosts with four books each are more than the engine may read at once, so both limits are put
// to work.
TEST_F(FetchEngine, OneRequestPerHostInListOrderAndAtMostFourHostsAtOnce)
{
    const std::vector<WatchedBook> books = Books(6, 4);
    for (const WatchedBook& book : books)
        sites.Answer(book.address, Found("chapter of " + book.title));
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks(books);
    ASSERT_EQ(table.RowCount(), 24) << "the rows exist before any page is read";
    ASSERT_TRUE(FinishRounds());
    // The whole list ends as one round: the engine goes idle once, not once per host.
    EXPECT_EQ(engine.TimesIdle(), 1);

    EXPECT_EQ(sites.MostPerHost(), 1);
    // Equality checks both sides: a fifth host would break the limit, and fewer than four would
    // mean that waiting hosts were held back for nothing.
    EXPECT_EQ(sites.MostHosts(), 4);
    // Requests of different hosts mix in an order that depends on the threads. Only the order
    // within a host is fixed, so they are sorted by host before comparing.
    std::map<std::string, std::vector<Text>> perHost;
    for (const Text& address : sites.Requests())
        perHost[HostKey(address)].push_back(address);
    for (int host = 0; host < 6; ++host) {
        const std::vector<Text> expected = {Address(host, 0), Address(host, 1), Address(host, 2), Address(host, 3)};
        EXPECT_EQ(perHost[HostKey(Address(host, 0))], expected) << "host " << host;
    }
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(table.CellText(row, BookTable::NumberColumn), std::to_string(row + 1));
        EXPECT_EQ(table.CellText(row, BookTable::ChapterColumn), "chapter of " + books[row].title);
        EXPECT_EQ(table.notes[row], "");
    }
}

TEST_F(FetchEngine, TheReadersSettingLetsMoreRequestsGoToOneHost)
{
    // Long enough for the second request to start while the first still waits; otherwise the
    // highest overlap could stay at 1.
    sites.delay = 50ms;
    qw::FetchEngine& engine = WatchSites({.requestsPerHost = 2});
    for (const WatchedBook& book : Books(1, 6))
        sites.Answer(book.address, Found("x"));
    engine.SetBooks(Books(1, 6));
    ASSERT_TRUE(FinishRounds());
    EXPECT_EQ(sites.MostPerHost(), 2);
}

// Each bad answer is played after one good round, so the chapter and time of that round have to
// survive four failures in a row.
TEST_F(FetchEngine, AFailedCheckKeepsTheLastGoodChapterAndMarksTheRow)
{
    const std::vector<WatchedBook> books = {{"a", Address(0, 0)}, {"b", Address(1, 0)}};
    sites.Answer(books[0].address, Found(test::Gbk("第一章"), "09:00"));
    sites.Answer(books[1].address, Found("b1"));
    // Without a pause the host that fails in one case can be asked again in the next; otherwise
    // RunRound would wait for a clock that nobody moves.
    qw::FetchEngine& engine = WatchSites({.firstPause = 0ms});
    engine.SetBooks(books);
    ASSERT_TRUE(FinishRounds());

    struct Case
    {
        const char* name;
        BookPageResult result;
        const char* reasonInNote;
    };
    // The reader's reason is reworded for the note: a refused connection gets another phrase, and
    // the text behind a status follows an explanation of that status.
    const Case cases[] = {
        {"connection refused", Failed("连接被拒绝"), "网站拒绝连接"},
        {"timed out", Failed("超时"), "超时"},
        {"HTTP status", Failed("HTTP 503 Service Unavailable", 503), "网站暂时不可用（HTTP 503）：Service Unavailable"},
        {"no chapter on the page", Failed("页面上没有找到章节", 200), "页面上没有找到章节"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sites.Answer(books[0].address, row.result);
        ASSERT_TRUE(RunRound());
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), test::Gbk("第一章"));
        EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), "09:00");
        // The table holds ANSI text and the literals here are UTF-8, so notes are converted before
        // they are searched.
        const std::string note = AnsiToUtf8(table.notes[0]);
        EXPECT_NE(note.find(row.reasonInNote), std::string::npos) << note;
        EXPECT_NE(note.find("上次成功检查："), std::string::npos) << note;
        EXPECT_EQ(table.notes[1], "") << "the other book's row is not marked";
    }

    sites.Answer(books[0].address, Found(test::Gbk("第二章"), "10:00"));
    ASSERT_TRUE(RunRound());
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), test::Gbk("第二章"));
    EXPECT_EQ(table.notes[0], "") << "a good check clears the mark";
}

TEST_F(FetchEngine, AnUnreachableHostIsPausedAndThenGoesOnWithTheSameRound)
{
    // Host 0 owns rows 0, 2 and 4, host 1 rows 1, 3 and 5.
    const std::vector<WatchedBook> books = Books(2, 3); // host 0 refuses, host 1 answers
    for (int book = 0; book < 3; ++book)
        sites.Answer(Address(1, book), Found("ok"));
    // The refusal comes after host 1's answers: a good answer after it would end its pause.
    sites.Slow(Address(0, 0), 300ms);
    qw::FetchEngine& engine = WatchSites({.firstPause = 300ms});
    engine.SetBooks(books);
    auto asked = [&](int host) {
        std::vector<Text> requests;
        for (const Text& address : sites.Requests()) {
            if (HostKey(address) == HostKey(Address(host, 0)))
                requests.push_back(address);
        }
        return requests;
    };
    // Row 5 is host 1's last book and row 0 the refused one. Once both show their result, host 1
    // is through and host 0 is paused.
    ASSERT_TRUE(
        WaitUntil([&] { return table.CellText(5, BookTable::ChapterColumn) == "ok" && !table.notes[0].empty(); }));
    // One refusal is enough to stop the host: its other two books are not tried, as they would
    // meet the same refusal.
    EXPECT_EQ(asked(0), std::vector<Text>{Address(0, 0)}) << "the host waits out its pause";
    EXPECT_NE(AnsiToUtf8(table.notes[0]).find("网站拒绝连接（暂停访问该站点到"), std::string::npos);
    for (int row = 1; row < 6; row += 2)
        EXPECT_EQ(table.CellText(row, BookTable::ChapterColumn), "ok");

    // Book 1 of host 0 is row 2. The answer must be in place before the clock moves, because the
    // read starts as soon as the pause ends.
    sites.Answer(Address(0, 1), Found("back"));
    Advance(300ms);
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(2, BookTable::ChapterColumn) == "back"; }));
    ASSERT_GE(asked(0).size(), 2u);
    EXPECT_EQ(asked(0)[1], Address(0, 1)) << "after the pause the round goes on with another book";
    // Books 0 and 2 of host 0 have no good answer yet, so the round cannot end. The test leaves it
    // running and the fixture closes the engine.
    EXPECT_TRUE(engine.Busy()) << "the refused books are still to be read in this round";
}

TEST_F(FetchEngine, RetryAfterHoldsTheHostUntilThen)
{
    sites.delay = 1ms;
    BookPageResult busy = Failed("HTTP 429 Too Many Requests", 429);
    busy.retryAfter = 1s;
    sites.Answer(Address(0, 0), busy);
    // The engine's own pause is only 1 ms, so if the host still waits after 999 ms it is the
    // server's Retry-After that holds it.
    qw::FetchEngine& engine = WatchSites({.firstPause = 1ms});
    const int shown = table.marksSet;
    engine.SetBooks({{"a", Address(0, 0)}});
    ASSERT_TRUE(ResultsShown(shown, 2)) << "the row, then its failure";
    ASSERT_EQ(sites.Requests().size(), 1u);
    sites.Answer(Address(0, 0), Found("x"));
    Advance(999ms);
    // That nothing happens can only be shown by letting real time pass: the workers get 300 ms in
    // which a premature request would show up.
    EXPECT_FALSE(WaitUntil([&] { return sites.Requests().size() > 1; }, 300ms)) << "not before the wait is over";
    Advance(1ms);
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(0, BookTable::ChapterColumn) == "x"; }, 5s));
    const auto times = sites.AnswerTimes();
    ASSERT_EQ(times.size(), 2u) << "read again in the same round once the wait was over";
    // The times are on the test's clock: the second answer came after 999 ms + 1 ms had been
    // added, exactly the second that was asked for.
    EXPECT_GE(times[1] - times[0], 1s);
}

// Lines are matched by title and address, not by row, so a line that moves takes its cells with it
// and is not read again.
TEST_F(FetchEngine, TheRowsFollowANewListKeepingTheCellsOfUnchangedLines)
{
    for (int book = 0; book < 4; ++book)
        sites.Answer(Address(book, 0), Found("c" + std::to_string(book)));
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks({{"a", Address(0, 0)}, {"b", Address(1, 0)}, {"c", Address(2, 0)}});
    ASSERT_TRUE(FinishRounds());
    ASSERT_EQ(sites.Requests().size(), 3u);

    // b removed, d added before a, c unchanged.
    engine.SetBooks({{"d", Address(3, 0)}, {"a", Address(0, 0)}, {"c", Address(2, 0)}});
    // Checked before waiting for the new book's read, so the cells seen here were carried over by
    // the list change and not fetched anew.
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.CellText(1, BookTable::TitleColumn), "a");
    EXPECT_EQ(table.CellText(1, BookTable::ChapterColumn), "c0") << "an unchanged line keeps its cells";
    EXPECT_EQ(table.CellText(2, BookTable::ChapterColumn), "c2");
    // The number belongs to the position, not to the book: c was third and stays 3, while a moves
    // from 1 to 2.
    EXPECT_EQ(table.CellText(0, BookTable::NumberColumn), "1");
    EXPECT_EQ(table.CellText(2, BookTable::NumberColumn), "3");
    ASSERT_TRUE(FinishRounds());
    EXPECT_EQ(engine.TimesIdle(), 2);
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c3");
    const std::vector<Text> requests = sites.Requests();
    // Three reads for the first list and one for d; a and c add none.
    ASSERT_EQ(requests.size(), 4u) << "only the new book is checked";
    EXPECT_EQ(requests.back(), Address(3, 0));
}

TEST_F(FetchEngine, AResultArrivingAfterItsLineChangedIsDropped)
{
    // The first list's page of "a" is slow; the second list is set while it is read, and
    // everything else answers at once, so the late page comes last and would be seen.
    struct Case
    {
        const char* name;
        std::vector<WatchedBook> second;
        std::vector<std::pair<Text, std::string>> rows; ///< chapter and note (UTF-8) after all is read
    };
    // In the last case the line whose page is late still exists with its address, but it now
    // repeats a title above it. It must show the duplicate note and not the chapter that arrives.
    const Case cases[] = {
        {"the book was removed", {{"b", Address(1, 0)}}, {{"kept", ""}}},
        {"its address changed", {{"a", Address(2, 0)}, {"b", Address(1, 0)}}, {{"new", ""}, {"kept", ""}}},
        {"the same title was put above it",
         {{"a", Address(2, 0)}, {"a", Address(0, 0)}, {"b", Address(1, 0)}},
         {{"new", ""}, {"", "书名重复"}, {"kept", ""}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sites.delay = 1ms;
        sites.Answer(Address(0, 0), Found("late"));
        sites.Slow(Address(0, 0), 300ms);
        sites.Answer(Address(1, 0), Found("kept"));
        sites.Answer(Address(2, 0), Found("new"));
        qw::FetchEngine& engine = WatchSites();
        // The sites live through all cases and keep their list of requests, so each case counts
        // from where the last one ended.
        const std::size_t before = sites.Requests().size();
        engine.SetBooks({{"a", Address(0, 0)}});
        // The list may change only once a worker has taken the request. From then on the late
        // answer and its 300 ms are fixed for that read.
        ASSERT_TRUE(WaitUntil([&] { return sites.Requests().size() > before; }));
        sites.Slow(Address(0, 0), 1ms); // a read of it from now on is quick
        engine.SetBooks(row.second);
        // Busy() covers reads in flight even when their line is gone, so the late page has
        // arrived, and been dropped, by the time the rows are compared.
        ASSERT_TRUE(FinishRounds());
        ASSERT_EQ(table.RowCount(), std::ssize(row.rows));
        for (int index = 0; index < table.RowCount(); ++index) {
            EXPECT_EQ(table.CellText(index, BookTable::ChapterColumn), row.rows[index].first) << index;
            EXPECT_EQ(AnsiToUtf8(table.notes[index]), row.rows[index].second) << index;
        }
        // Ends this engine before the next case builds another on the same table.
        Close();
    }
}

TEST_F(FetchEngine, WithoutANetworkTheFirstRoundWaitsForIt)
{
    sites.delay = 1ms;
    sites.Answer(Address(0, 0), Found("x"));
    qw::FetchEngine& engine = WatchSites();
    engine.NetworkLost(); // the system said so at start
    engine.SetBooks({{"a", Address(0, 0)}});
    // One second short of the two minutes after which the engine would stop waiting for the
    // network.
    Advance(119s); // the machine woke meanwhile: its two minutes start again
    // The condition is never true: this only gives a wrongly started request real time to appear.
    test::WaitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(sites.Requests().empty()) << "nothing goes out while the network is gone";
    engine.NetworkReturned();
    ASSERT_TRUE(FinishRounds());
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "x");
}

/// Thirty days of chapters of `title` at this time of day, found a day apart.
LearntHabits ChaptersAtThisHour(const Text& title)
{
    // Thirty arrivals, oldest first and 24 hours apart, the last one yesterday at this time. A
    // schedule that learns the hour therefore expects the next chapter about now.
    BookHabits habits;
    const WallTime now = std::chrono::system_clock::now();
    for (int back = 30; back >= 1; --back)
        habits.arrivals.push_back(now - std::chrono::days(back));
    habits.lastChange = habits.arrivals.back();
    return {{title, habits}};
}

TEST_F(FetchEngine, EachBookIsReadAsItsHabitsSay)
{
    using Minutes = std::chrono::duration<double, std::ratio<60>>;
    enum class Learnt { Nothing, InTheHistory, InTheHabitFile };
    struct Case
    {
        const char* name;
        bool smart;
        const char* status;
        Learnt chaptersAtThisHour; ///< one at this time of day on each of 30 days
        double periods;            ///< the wait, before jitter
        const char* inTip;
    };
    // With a period of 30 minutes, 48 periods are 24 hours and a sixth is 5 minutes. The last case
    // has both a finished page and a history, and still waits one plain period because the smart
    // schedule is off.
    const Case cases[] = {
        {"nothing learnt", true, "连载中", Learnt::Nothing, 1, "下次检查"},
        {"finished", true, "已完本", Learnt::Nothing, 48, "已完本"},
        {"its chapters come at this hour, says the history", true, "", Learnt::InTheHistory, 1.0 / 6, "点更新"},
        {"its chapters come at this hour, says the habit file", true, "", Learnt::InTheHabitFile, 1.0 / 6, "点更新"},
        {"智能调度=0", false, "已完本", Learnt::InTheHistory, 1, "下次检查"},
    };
    const std::string historyPath = NativePath(HistoryFile());
    const std::string habitPath = NativePath(HabitFile());
    std::filesystem::create_directories(std::filesystem::path(historyPath).parent_path());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // An engine writes the habit file when it ends, so without removing both files one case
        // would learn from the case before it.
        std::filesystem::remove(historyPath);
        std::filesystem::remove(habitPath);
        if (row.chaptersAtThisHour == Learnt::InTheHistory) {
            std::vector<HistoryEntry> entries;
            const QDateTime now = QDateTime::currentDateTime();
            for (int back = 30; back >= 1; --back)
                entries.push_back(
                    {now.addDays(-back), QStringLiteral("a"), QStringLiteral("c%1").arg(back), {}, {}, {}});
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before the engine is made.
            std::ofstream(historyPath, std::ios::binary) << HistoryText(entries);
        } else if (row.chaptersAtThisHour == Learnt::InTheHabitFile) {
            std::ofstream(habitPath, std::ios::binary)
                << HabitText(ChaptersAtThisHour("a"), std::chrono::system_clock::now());
        }
        BookPageResult page = Found("c1");
        page.status = Utf8ToAnsi(row.status);
        page.layer = {LayerKind::Tags};
        sites.Answer(Address(0, 0), page);
        qw::FetchEngine& engine = WatchSites({.smartSchedule = row.smart});
        // What was learnt loads in the background. Waiting for it here keeps the plan from being
        // made before the habits are known.
        ASSERT_TRUE(WaitUntil([&] { return engine.HabitsLoaded(); }));
        engine.SetBooks({{"a", Address(0, 0)}});
        ASSERT_TRUE(FinishRounds());
        engine.SetRecheckPeriod(30 * 60 * 1000);
        // NextRoundIn counts milliseconds; the limits below are in minutes.
        const double wait = Minutes(std::chrono::milliseconds(engine.NextRoundIn())).count();
        const double planned = 30 * row.periods;
        // Jitter moves a wait by up to a tenth either way, but never beyond the plan when it is
        // longer than a period. One period gives 27 to 33 minutes, a sixth 4.5 to 5.5, and a
        // finished book 1296 to 1440. The 0.01 allows for rounding.
        EXPECT_GE(wait, 0.9 * planned - 0.01);
        EXPECT_LE(wait, (row.periods > 1 ? 1.0 : 1.1) * planned + 0.01);
        // The tooltip follows the next check.
        ASSERT_TRUE(RunRound());
        EXPECT_NE(AnsiToUtf8(table.tips[0]).find(row.inTip), std::string::npos) << AnsiToUtf8(table.tips[0]);
        Close();
    }
    std::filesystem::remove(historyPath);
    std::filesystem::remove(habitPath);
}

/// The disk as it is, but the habit file's read waits until the test lets it go on.
class HeldHabitFile : public test::ForwardingFileSystem
{
public:
    HeldHabitFile() : ForwardingFileSystem(LocalFiles()) {}
    std::atomic<bool> release{false};
    mutable std::atomic<bool> reading{false};
    ReadResult ReadFileTail(const std::string& path, std::size_t maxBytes) const override
    {
        // Only the habit file is held back; every other path goes straight to the disk, so the
        // rest of the engine works as usual.
        if (path == NativePath(HabitFile())) {
            reading = true;
            // The wait has an end, about 20 seconds, so a test that fails before setting `release`
            // does not leave the reading thread stuck for good.
            for (int waited = 0; !release && waited < 20000; ++waited)
                std::this_thread::sleep_for(1ms);
        }
        return Target().ReadFileTail(path, maxBytes);
    }
};

// Holds the habit file's read open through a whole round, to show that neither the caller nor the
// books wait for it, and that the plan is made again once the habits arrive.
TEST_F(FetchEngine, WhatWasLearntIsReadOffTheWindowsThreadAndJoinsWhenItComes)
{
    const std::string habitPath = NativePath(HabitFile());
    std::filesystem::create_directories(std::filesystem::path(habitPath).parent_path());
    std::ofstream(habitPath, std::ios::binary) << HabitText(ChaptersAtThisHour("a"), std::chrono::system_clock::now());
    HeldHabitFile files;
    BookPageResult page = Found("c1");
    page.layer = {LayerKind::Tags};
    sites.Answer(Address(0, 0), page);
    qw::FetchEngine& engine = WatchSites({.files = &files});
    engine.SetBooks({{"a", Address(0, 0)}});
    ASSERT_TRUE(FinishRounds()) << "the books are read while the habit file is";
    EXPECT_TRUE(files.reading);
    EXPECT_FALSE(engine.HabitsLoaded());
    engine.SetRecheckPeriod(30 * 60 * 1000);
    // 27 minutes is the shortest jittered period of 30.
    EXPECT_GE(engine.NextRoundIn(), 27 * 60 * 1000) << "nothing learnt yet: a period";

    files.release = true;
    ASSERT_TRUE(WaitUntil([&] { return engine.HabitsLoaded(); }));
    // A sixth of 30 minutes is 5, at most 5.5 with jitter. The clock has not moved and no round
    // has run, so the shorter wait and the new tooltip come from the loaded habits alone.
    EXPECT_LE(engine.NextRoundIn(), 6 * 60 * 1000) << "its chapters come at this hour: a sixth of a period";
    EXPECT_NE(AnsiToUtf8(table.tips[0]).find("点更新"), std::string::npos) << AnsiToUtf8(table.tips[0]);
    // `files` is local to this test while the engine belongs to the fixture, so the engine has to
    // go first.
    Close();
    std::filesystem::remove(habitPath);
}

TEST_F(FetchEngine, WhatTheRoundsTaughtIsThereAtTheNextStart)
{
    const std::string habitPath = NativePath(HabitFile());
    std::filesystem::create_directories(std::filesystem::path(habitPath).parent_path()); // as the window makes it
    std::filesystem::remove(habitPath);
    BookPageResult finished = Found("番外");
    finished.status = Utf8ToAnsi("已完本");
    sites.Answer(Address(0, 0), Found("c1"));
    sites.Answer(Address(1, 0), finished);
    sites.Answer(Address(2, 0), Failed("404", 404));
    qw::FetchEngine& engine = WatchSites();
    ASSERT_TRUE(WaitUntil([&] { return engine.HabitsLoaded(); }));
    engine.SetBooks({{"ongoing", Address(0, 0)}, {"finished", Address(1, 0)}, {"never read", Address(2, 0)}});
    ASSERT_TRUE(FinishRounds());
    // The chapter has to change between two reads to teach an arrival; the first sight of c1 tells
    // nothing about when it came.
    sites.Answer(Address(0, 0), Found("c2"));
    MoveClock(1h);
    ASSERT_TRUE(RunRound());
    Close();

    const FileSystem::ReadResult file = LocalFiles().ReadFile(habitPath);
    ASSERT_EQ(file.status, FileSystem::ReadResult::Status::Ok) << "written when the engine ends";
    // The test's clock runs an hour ahead of the wall clock by now. Parsing as of two hours ahead
    // keeps a time stamped an hour ahead from lying in the future.
    const LearntHabits kept = ParseHabits(file.bytes, std::chrono::system_clock::now() + 2h);
    ASSERT_TRUE(kept.contains("ongoing"));
    // Two reads, one change: only the step from c1 to c2 counts.
    EXPECT_EQ(kept.at("ongoing").arrivals.size(), 1u);
    EXPECT_TRUE(kept.at("ongoing").lastChange);
    ASSERT_TRUE(kept.contains("finished"));
    EXPECT_TRUE(kept.at("finished").finished);
    EXPECT_FALSE(kept.contains("never read")) << "a book nothing was learnt of takes no line";

    // The next start plans from it: the finished book waits 48 periods after its first read.
    sites.Answer(Address(1, 0), Found("番外"));
    qw::FetchEngine& next = WatchSites();
    ASSERT_TRUE(WaitUntil([&] { return next.HabitsLoaded(); }));
    next.SetBooks({{"finished", Address(1, 0)}});
    ASSERT_TRUE(FinishRounds());
    next.SetRecheckPeriod(30 * 60 * 1000);
    // 33 minutes is one period at its longest jitter. The kept habit said finished, but the page
    // just read carries no such status, and the fresh page wins over the file.
    EXPECT_LE(next.NextRoundIn(), 33 * 60 * 1000) << "its page no longer says it is finished";
    Close();
    std::filesystem::remove(habitPath);
}

TEST_F(FetchEngine, ATooltipsTimesFollowTheZonesOffsetWithinAMinute)
{
    std::atomic<int> offsetMinutes{0};
    BookPageResult page = Found("c1");
    page.layer = {LayerKind::Tags};
    sites.Answer(Address(0, 0), page);
    // The engine asks for the offset through this function, so the test can change the zone
    // without touching the system's.
    qw::FetchEngine& engine = WatchSites({.utcOffsetMinutes = [&] { return offsetMinutes.load(); }});
    engine.SetBooks({{"a", Address(0, 0)}});
    ASSERT_TRUE(FinishRounds());
    // The hour the tip shows its last read in, before and after the read: a read at the turn
    // of an hour may show either.
    const auto shownHour = [&] {
        const std::string tip = AnsiToUtf8(table.tips[0]);
        const std::size_t at = tip.find("上次检查：");
        // Takes the two digits after the label, such as 09. A tip without the label gives an empty
        // string, which no set of hours contains, so the check fails instead of passing by
        // accident.
        return at == std::string::npos ? std::string() : tip.substr(at + std::strlen("上次检查："), 2);
    };
    // Qt takes the offset in seconds: 180 minutes become 10800. A read between 08:59:59 and
    // 09:00:01 may show either hour, so the set then holds both 08 and 09.
    const auto hoursAt = [](int offset, const QDateTime& before, const QDateTime& after) {
        return std::set<std::string>{before.toOffsetFromUtc(offset * 60).toString(QStringLiteral("HH")).toStdString(),
                                     after.toOffsetFromUtc(offset * 60).toString(QStringLiteral("HH")).toStdString()};
    };
    QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(RunRound());
    QDateTime after = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(hoursAt(0, before, after).contains(shownHour())) << AnsiToUtf8(table.tips[0]);

    offsetMinutes = 180; // summer time, or the reader flew east
    // Just over the minute for which the engine may go on using the old offset.
    MoveClock(61s);
    before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(RunRound());
    after = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(hoursAt(180, before, after).contains(shownHour())) << AnsiToUtf8(table.tips[0]);
}

TEST_F(FetchEngine, RoundsComeAtTheJitteredPeriodAndNeverOverlap)
{
    sites.delay = 150ms; // a round takes longer than the period
    sites.Answer(Address(0, 0), Found("x"));
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks({{"a", Address(0, 0)}});

    std::set<int> nextRounds;
    for (int i = 0; i < 200; ++i) {
        // Setting the period again draws a new jitter, so 200 calls sample its spread. A period of
        // 10000 ms must give 9000 to 11000, with 10 ms allowed below.
        engine.SetRecheckPeriod(10000);
        const int next = engine.NextRoundIn();
        ASSERT_GE(next, 8990);
        ASSERT_LE(next, 11000);
        // Groups the waits by tenths of a second: 9000 to 11000 ms fall into groups 90 to 110, and
        // more than five of them must turn up.
        nextRounds.insert(next / 100);
    }
    EXPECT_GT(nextRounds.size(), 5u) << "rounds are spread, not on the same second";
    engine.SetRecheckPeriod(0);
    // A period of 0 switches the timed rounds off, and -1 says that none is planned.
    EXPECT_EQ(engine.NextRoundIn(), -1);

    // Due every 50 ms, each round 150 ms long: each time the next round falls due while the
    // last still runs, it starts as soon as the last has ended, and never beside it.
    engine.SetRecheckPeriod(50);
    for (std::size_t round = 2; round <= 4; ++round) {
        // 60 ms passes even the longest jittered period, 50 * 1.1 = 55, so a round is due after
        // each step.
        Advance(60ms);
        // A request is counted when it starts, so this returns while the round still has most of
        // its 150 ms to run, and the next Advance falls into it.
        ASSERT_TRUE(WaitUntil([&] { return sites.Requests().size() == round; })) << "round " << round;
    }
    ASSERT_TRUE(FinishRounds());
    EXPECT_GE(sites.Requests().size(), 4u);
    EXPECT_EQ(sites.MostPerHost(), 1);
}

TEST_F(FetchEngine, CheckNowWhileARoundRunsQueuesOneMore)
{
    sites.delay = 100ms;
    sites.Answer(Address(0, 0), Found("x"));
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks({{"a", Address(0, 0)}});
    EXPECT_TRUE(engine.Busy());
    engine.CheckNow();
    engine.CheckNow();
    ASSERT_TRUE(FinishRounds());
    EXPECT_EQ(sites.Requests().size(), 2u) << "the check asked for ran after the first; asking twice made one";
    // The queued round follows the first without the engine going idle in between.
    EXPECT_EQ(engine.TimesIdle(), 1);
}

TEST_F(FetchEngine, NewHostsAfterAOneHostRoundAreReadAtOnce)
{
    // The first list keeps a single host busy. The second must bring three hosts into play at
    // once, not stay at the width of the round before.
    for (int host = 0; host < 4; ++host)
        sites.Answer(Address(host, 0), Found("x"));
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks({{"a", Address(0, 0)}});
    ASSERT_TRUE(FinishRounds());
    ASSERT_EQ(sites.MostHosts(), 1);
    sites.delay = 300ms;
    engine.SetBooks({{"a", Address(0, 0)}, {"b", Address(1, 0)}, {"c", Address(2, 0)}, {"d", Address(3, 0)}});
    ASSERT_TRUE(FinishRounds());
    EXPECT_EQ(engine.TimesIdle(), 2);
    EXPECT_EQ(sites.MostHosts(), 3) << "three slow pages at once, not one after the other";
}

// Titles are compared without regard to case, so SAME repeats Same. Only the first line of a title
// is watched, even though the addresses differ.
TEST_F(FetchEngine, ATitleListedTwiceIsMarkedAndNotRead)
{
    for (int book = 0; book < 4; ++book)
        sites.Answer(Address(book, 0), Found("c" + std::to_string(book)));
    qw::FetchEngine& engine = WatchSites();
    const std::vector<WatchedBook> books = {
        {"Same", Address(0, 0)}, {"other", Address(1, 0)}, {"Same", Address(2, 0)}, {"SAME", Address(3, 0)}};
    engine.SetBooks(books);
    ASSERT_TRUE(FinishRounds());
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c0");
    for (int row : {2, 3}) {
        EXPECT_EQ(AnsiToUtf8(table.notes[row]), "书名重复") << row;
        EXPECT_EQ(table.CellText(row, BookTable::ChapterColumn), "") << row;
    }
    EXPECT_EQ(sites.Requests().size(), 2u) << "only the first line of a title is read";

    // Without the first line, the next one of that title is watched, and read at once.
    engine.SetBooks({books[1], books[2], books[3]});
    // Row 1 is now the first line called Same, so its mark goes and its page is read. SAME in row
    // 2 still has that title above it and stays marked.
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "c2"; }));
    EXPECT_EQ(table.notes[1], "");
    EXPECT_EQ(AnsiToUtf8(table.notes[2]), "书名重复");
}

TEST_F(FetchEngine, AClockMovedByOtherMeansStartsWhatFellDue)
{
    sites.Answer(Address(0, 0), Found("x"));
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks({{"a", Address(0, 0)}});
    engine.SetRecheckPeriod(30 * 60 * 1000);
    ASSERT_TRUE(FinishRounds());
    ASSERT_EQ(sites.Requests().size(), 1u);
    MoveClock(std::chrono::minutes(20));
    EXPECT_FALSE(engine.Busy()) << "nothing due yet";
    // The wait was drawn between 27 and 33 minutes; 20 of them are gone, so at least 7 remain.
    EXPECT_GE(engine.NextRoundIn(), 7 * 60000);
    // 20 + 14 = 34 minutes, beyond the longest jittered wait of 33.
    MoveClock(std::chrono::minutes(14));
    EXPECT_TRUE(WaitUntil([&] { return sites.Requests().size() == 2u; })) << "due: read at once";
}

TEST_F(FetchEngine, ABooksResultReplansItsNextRead)
{
    // The period is set before the first read, so nothing but the result plans the book again.
    BookPageResult finished = Found(test::Gbk("番外"));
    finished.status = test::Gbk("完本");
    sites.Answer(Address(0, 0), finished);
    // A fixed jitter of 1.0 makes the wait predictable: 48 periods of 30 minutes, with a minute
    // allowed below.
    qw::FetchEngine& engine = WatchSites({.jitter = [] { return 1.0; }});
    engine.SetRecheckPeriod(30 * 60 * 1000);
    engine.SetBooks({{"a", Address(0, 0)}});
    ASSERT_TRUE(FinishRounds());
    ASSERT_EQ(sites.Requests().size(), 1u);
    EXPECT_GE(engine.NextRoundIn(), 48 * 30 * 60000 - 60000) << "a finished book is read a day later";

    // A period so long that a finished book's wait passes what a millisecond count can hold.
    engine.SetRecheckPeriod(std::numeric_limits<int>::max());
    // The largest int is already about 24.8 days in milliseconds, and a finished book waits 48
    // times that. The result has to stop at the largest int, not wrap into a negative wait.
    EXPECT_EQ(engine.NextRoundIn(), std::numeric_limits<int>::max());
}

TEST_F(FetchEngine, ARoundThatFellDueAsleepStartsOnWakingAndTheNetworkReturningEndsConnectionPauses)
{
    sites.delay = 1ms;
    sites.Answer(Address(0, 0), Found("x"));
    // b's refusals come after a's answers: a good answer after one would end b's pause.
    sites.Slow(Address(1, 0), 200ms);
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks({{"a", Address(0, 0)}, {"b", Address(1, 0)}}); // b refuses
    engine.SetRecheckPeriod(30 * 60 * 1000);
    ASSERT_TRUE(
        WaitUntil([&] { return table.CellText(0, BookTable::ChapterColumn) == "x" && !table.notes[1].empty(); }));
    // The period's round is planned as usual although b's host is paused.
    EXPECT_GE(engine.NextRoundIn(), 27 * 60000);
    EXPECT_LE(engine.NextRoundIn(), 33 * 60000);

    const std::size_t before = sites.Requests().size();
    const int shown = table.marksSet;
    // Three hours pass both the planned round and b's pause, so both books are due on waking.
    Advance(std::chrono::hours(3)); // the machine slept
    // Counts answers and not requests, so both reads are over when the wait ends.
    ASSERT_TRUE(WaitUntil([&] { return sites.AnswerTimes().size() == before + 2; }, 2s)) << "on waking, at once";
    const std::vector<Text> requests = sites.Requests();
    // That a was read shows a whole round began and not just another try of the refused b.
    EXPECT_NE(std::find(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(), Address(0, 0)),
              requests.end());

    // b was refused again and is paused; the network comes back: b is asked again at once.
    ASSERT_TRUE(ResultsShown(shown, 2)) << "both results are in";
    sites.Answer(Address(1, 0), Found("y"));
    // The clock stands still from here on, so only this call can end the pause.
    engine.NetworkReturned();
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "y"; }, 2s));
}

// Real pages on loopback: each server is a host of its own.
std::string Page(const std::string& chapter)
{
    return "<a href=\"/c\" target=\"_blank\">" + chapter + "</a><i>&#183;</i><em class=\"time\">t</em>";
}

// Compares the connection each request came in on: the same one for two rounds while awake,
// another after Advance reports a wake-up.
TEST_F(FetchEngine, WakingDropsTheKeptConnections)
{
    LoopbackHttpServer site(
        [&](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, Page("c1"))}; });
    qw::FetchEngine& engine = Watch();
    engine.SetBooks({{"a", site.Base() + "/info/1"}});
    ASSERT_TRUE(FinishRounds());
    ASSERT_TRUE(RunRound());
    std::vector<RecordedRequest> requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection) << "awake, the connection is kept";

    Advance(1s); // the machine slept and woke
    ASSERT_TRUE(RunRound());
    requests = site.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].connection, requests[1].connection) << "after waking, a new one";
}

TEST_F(FetchEngine, APageIsAskedForWithTheValidatorsOfItsLastWholeRead)
{
    // The site's page has a version; its ETag names it, and a request that names the
    // current one gets a 304. It can be told to fail once.
    std::atomic<int> version{1};
    std::atomic<bool> failOnce{false};
    LoopbackHttpServer site([&](const RecordedRequest& request) {
        // exchange reads the flag and clears it in one step, so exactly one request gets the 500.
        if (failOnce.exchange(false))
            return Reply{LoopbackHttpServer::Response("500 Internal Server Error", {}, "oops")};
        const std::string etag = "\"v" + std::to_string(version.load()) + "\"";
        // A 304 has no body, so a chapter shown afterwards can only be the one the row already
        // had.
        if (request.Header("If-None-Match") == etag)
            return Reply{"HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\n\r\n"};
        return Reply{
            LoopbackHttpServer::Response("200 OK", {"ETag: " + etag}, Page("c" + std::to_string(version.load())))};
    });
    qw::FetchEngine& engine = Watch();
    engine.SetBooks({{"a", site.Base() + "/info/1"}});
    ASSERT_TRUE(FinishRounds());
    // One book means one request per round, so the last request is the one the round just sent. A
    // header that was not sent reads as empty.
    const auto sentBack = [&] { return site.Requests().back().Header("If-None-Match"); };
    EXPECT_EQ(sentBack(), "") << "a start reads every page whole";

    struct Step
    {
        const char* name;
        std::function<void()> before;
        std::string sentBack;
        std::string chapter;
        bool marked;
    };
    // The steps build on each other and cannot be reordered. The fifth, sent without a validator
    // after the failure, is the last whole read. 23 hours later its v2 is still sent, and one more
    // hour makes 24, so the page is read whole. The 304 in between does not start the day again.
    const Step steps[] = {
        {"unchanged: a 304 keeps the row", [] {}, "\"v1\"", "c1", false},
        {"changed: the new page behind a new ETag", [&] { version = 2; }, "\"v1\"", "c2", false},
        {"and unchanged again", [] {}, "\"v2\"", "c2", false},
        {"a failed read keeps the row and forgets the validators", [&] { failOnce = true; }, "\"v2\"", "c2", true},
        {"so the next read is whole", [] {}, "", "c2", false},
        {"kept for a day", [&] { Advance(23h); }, "\"v2\"", "c2", false},
        {"then read whole once more", [&] { Advance(1h); }, "", "c2", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        ASSERT_TRUE(RunRound());
        EXPECT_EQ(sentBack(), step.sentBack);
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), step.chapter);
        EXPECT_EQ(table.notes[0].empty(), !step.marked) << AnsiToUtf8(table.notes[0]);
    }
}

TEST_F(FetchEngine, ReadsRealPagesOffThisThreadAndStopsAHostThatNeverAnswersAtOnce)
{
    std::mutex mutex;
    std::string chapter = "one";
    LoopbackHttpServer site([&](const RecordedRequest&) {
        std::lock_guard lock(mutex);
        return Reply{LoopbackHttpServer::Response("200 OK", {}, Page(chapter))};
    });
    test::DeadPort silent;
    qw::FetchEngine& engine = Watch();
    engine.SetBooks({{"silent", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/info/1"},
                     {"live", site.Base() + "/info/2"}});
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "one"; }))
        << "a host that never answers holds back only its own books";
    {
        // The server's handler reads the chapter on another thread, hence the lock.
        std::lock_guard lock(mutex);
        chapter = "two";
    }
    engine.CheckNow();
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "two"; }))
        << "the live host's next round comes while the silent host's page still hangs";

    QElapsedTimer clock;
    clock.start();
    Close();
    std::printf("engine stopped with a transfer under way in %lld ms\n", static_cast<long long>(clock.elapsed()));
    // Closing has to break off the hanging transfer; waiting for it to time out would take longer
    // than this.
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(FetchEngine, ADeadBookBeforeLiveOnesHoldsNothingBack)
{
    std::mutex mutex;
    std::string chapter = "one";
    LoopbackHttpServer site([&](const RecordedRequest& request) {
        // The space after the path makes it match only as a whole, as in "GET /dead HTTP/1.1".
        if (request.requestLine.find("/dead ") != std::string::npos)
            return Reply{LoopbackHttpServer::Response("500 Internal Server Error", {}, "gone")};
        std::lock_guard lock(mutex);
        return Reply{LoopbackHttpServer::Response("200 OK", {}, Page(chapter))};
    });
    qw::FetchEngine& engine = Watch();
    engine.SetBooks({{"removed", site.Base() + "/dead"}, {"b", site.Base() + "/b"}, {"c", site.Base() + "/c"}});
    ASSERT_TRUE(FinishRounds());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(table.CellText(1, BookTable::ChapterColumn), chapter);
        EXPECT_EQ(table.CellText(2, BookTable::ChapterColumn), chapter);
        EXPECT_NE(AnsiToUtf8(table.notes[0]).find("网站出错（HTTP 500）：Internal Server Error"), std::string::npos);
        // A 500 is a failure of this page alone. Were the host paused for it, b and c would miss
        // their rounds.
        EXPECT_EQ(AnsiToUtf8(table.notes[0]).find("暂停"), std::string::npos) << "the host is not paused";
        {
            std::lock_guard lock(mutex);
            chapter += "+";
        }
        ASSERT_TRUE(RunRound());
    }
    EXPECT_EQ(engine.TimesIdle(), 4);
    // The first round and three more make four, each with three books.
    EXPECT_EQ(site.Requests().size(), 12u) << "every book in every round";
    Close();
}

TEST_F(FetchEngine, ATricklingHostCostsItsBookOneFailureAndHoldsNoOtherHost)
{
    LoopbackHttpServer trickling([](const RecordedRequest&) {
        // Promises 100000 bytes but lets the body come in trickles, so the read never fails
        // outright and has to be given up for its speed.
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<html>", Reply::Then::Trickle, 0, 200};
    });
    LoopbackHttpServer live(
        [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, Page("fresh"))}; });
    qw::FetchEngine& engine = Watch({.reader = [](const Text& address, BookPageOptions options) {
        // Changes a copy of the engine's options, so its cancel flag still works. The tight limits
        // end the read within 3 seconds at the latest.
        options.limits = {.overall = 3s, .lowestBytesPerSecond = 64, .speedWindow = 500ms};
        return ReadBookPage(address, options);
    }});
    engine.SetBooks({{"slow", trickling.Base() + "/1"}, {"live", live.Base() + "/2"}});
    // One second is less than the overall limit, so the live host's page does not wait for the
    // slow read to be given up.
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "fresh"; }, 1s));
    ASSERT_TRUE(WaitUntil([&] { return engine.TimesIdle() == 1; }, 5s)) << "the round ends";
    // The note names the low speed, so it was the speed limit that ended the read.
    EXPECT_NE(AnsiToUtf8(table.notes[0]).find("传输过慢"), std::string::npos) << AnsiToUtf8(table.notes[0]);
    engine.CheckNow();
    ASSERT_TRUE(WaitUntil([&] { return live.Requests().size() == 2; }, 1s)) << "and the next one comes";
    Close();
}

TEST_F(FetchEngine, FollowsTheWatchListFileWrittenInPlaceOrReplaced)
{
    sites.delay = 1ms;
    for (int book = 0; book < 3; ++book)
        sites.Answer(Address(book, 0), Found("c" + std::to_string(book)));
    const std::string path = NativePath(WatchListFile());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto line = [](int book) { return "t" + std::to_string(book) + "--" + Address(book, 0) + "\r\n"; };
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << line(0);
    }
    qw::FetchEngine& engine = WatchSites();
    engine.SetBooks(ReadWatchList());
    engine.FollowWatchList();
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(0, BookTable::ChapterColumn) == "c0"; }));

    // Written in place, as many editors save.
    {
        std::ofstream(path, std::ios::binary | std::ios::app) << line(1);
    }
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "c1"; }, 5s));
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c0");

    // Replaced by a rename, as others do; t0 leaves.
    {
        // Written beside the list and moved over it afterwards, so the followed path turns into a
        // different file in one step.
        std::ofstream(path + ".new", std::ios::binary) << line(1) << line(2);
    }
    std::filesystem::rename(path + ".new", path);
    ASSERT_TRUE(
        WaitUntil([&] { return table.RowCount() == 2 && table.CellText(1, BookTable::ChapterColumn) == "c2"; }, 5s));
    EXPECT_EQ(table.CellText(0, BookTable::TitleColumn), "t1");
    // t1 moved from row 1 to row 0 and kept its chapter.
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c1");

    // And once more in place after the rename: the new file is followed too.
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << line(2);
    }
    ASSERT_TRUE(WaitUntil([&] { return table.RowCount() == 1; }, 5s));

    // A moment without the file (or with an empty one) changes nothing.
    std::filesystem::remove(path);
    {
        // Opening creates the file empty, and nothing is written to it. An engine that took this
        // for an empty list would drop the last row.
        std::ofstream(path, std::ios::binary | std::ios::trunc);
    }
    // Only lets real time pass for an unwanted change to show; its result does not matter.
    WaitUntil([] { return false; }, 500ms);
    EXPECT_EQ(table.RowCount(), 1);
    // One read each for t0, t1 and t2 across all the saves.
    EXPECT_EQ(sites.Requests().size(), 3u) << "unchanged lines are not fetched again";
}

} // namespace
} // namespace engine_test
} // namespace qw
