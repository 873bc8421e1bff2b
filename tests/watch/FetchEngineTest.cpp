#include "watch/FetchEngine.h"

#include "FileBytes.h"
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "storage/NativePath.h"
#include "watch/HostPace.h"
#include "watch/WatchList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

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

BookPageResult Found(const Text& chapter, const Text& time = "12:00")
{
    BookPageResult result;
    result.found = true;
    result.hostAnswered = true;
    result.httpStatus = 200;
    result.chapter = chapter;
    result.time = time;
    return result;
}

BookPageResult Failed(const std::string& reason, int status = 0)
{
    BookPageResult result;
    result.reason = reason;
    result.httpStatus = status;
    result.hostAnswered = status != 0 && status < 500 && status != 429;
    return result;
}

/// A site of many hosts behind the engine's reader: answers as the test says, after a
/// delay, and records who asked when and how many requests overlapped.
class ScriptedSites
{
public:
    std::chrono::milliseconds delay = 20ms;

    void Answer(const Text& address, BookPageResult result)
    {
        std::lock_guard lock(m_mutex);
        m_answers[address] = std::move(result);
    }

    PageReader Reader()
    {
        return [this](const Text& address, const SiteRule*, const std::atomic<bool>& cancel) {
            const std::string host = HostKey(address);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(address);
                const int perHost = ++m_inFlight[host];
                m_mostPerHost = std::max(m_mostPerHost, perHost);
                int hosts = 0;
                for (const auto& [name, count] : m_inFlight)
                    hosts += count > 0 ? 1 : 0;
                m_mostHosts = std::max(m_mostHosts, hosts);
            }
            for (auto waited = 0ms; waited < delay && !cancel; waited += 1ms)
                std::this_thread::sleep_for(1ms);
            std::lock_guard lock(m_mutex);
            --m_inFlight[host];
            const auto answer = m_answers.find(address);
            return answer == m_answers.end() ? Failed("连接被拒绝") : answer->second;
        };
    }

    std::vector<Text> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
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
    std::vector<Text> m_requests;
    std::map<std::string, int> m_inFlight;
    int m_mostPerHost = 0;
    int m_mostHosts = 0;
};

Text Address(int host, int book)
{
    return "http://site" + std::to_string(host) + ".test/info/" + std::to_string(book);
}

std::vector<WatchedBook> Books(int hosts, int perHost)
{
    std::vector<WatchedBook> books;
    for (int book = 0; book < perHost; ++book) {
        for (int host = 0; host < hosts; ++host)
            books.push_back({"book" + std::to_string(host) + "-" + std::to_string(book), Address(host, book)});
    }
    return books;
}

TEST(FetchEngine, OneRequestPerHostInListOrderAndAtMostFourHostsAtOnce)
{
    ScriptedSites sites;
    const std::vector<WatchedBook> books = Books(6, 4);
    for (const WatchedBook& book : books)
        sites.Answer(book.address, Found("chapter of " + book.title));
    MemoryBookTable table;
    FetchEngine engine(table, {.reader = sites.Reader()});
    engine.SetBooks(books);
    ASSERT_EQ(table.RowCount(), 24) << "the rows exist before any page is read";
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 1; }));

    EXPECT_EQ(sites.MostPerHost(), 1);
    EXPECT_EQ(sites.MostHosts(), 4);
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

TEST(FetchEngine, TheReadersSettingLetsMoreRequestsGoToOneHost)
{
    ScriptedSites sites;
    sites.delay = 50ms;
    MemoryBookTable table;
    FetchEngine engine(table, {.requestsPerHost = 2, .reader = sites.Reader()});
    engine.SetBooks(Books(1, 6));
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 1; }));
    EXPECT_EQ(sites.MostPerHost(), 2);
}

TEST(FetchEngine, AFailedCheckKeepsTheLastGoodChapterAndMarksTheRow)
{
    ScriptedSites sites;
    const std::vector<WatchedBook> books = {{"a", Address(0, 0)}, {"b", Address(1, 0)}};
    sites.Answer(books[0].address, Found(test::Gbk("第一章"), "09:00"));
    sites.Answer(books[1].address, Found("b1"));
    MemoryBookTable table;
    FetchEngine engine(table, {.firstPause = 0ms, .reader = sites.Reader()});
    engine.SetBooks(books);
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 1; }));

    struct Case
    {
        const char* name;
        BookPageResult result;
        const char* reasonInNote;
    };
    const Case cases[] = {
        {"connection refused", Failed("连接被拒绝"), "连接被拒绝"},
        {"timed out", Failed("超时"), "超时"},
        {"HTTP status", Failed("HTTP 503 Service Unavailable", 503), "HTTP 503 Service Unavailable"},
        {"no chapter on the page", Failed("页面上没有找到章节", 200), "页面上没有找到章节"},
    };
    int rounds = 1;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sites.Answer(books[0].address, row.result);
        ASSERT_TRUE(engine.StartRound());
        ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == rounds + 1; }));
        ++rounds;
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), test::Gbk("第一章"));
        EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), "09:00");
        const std::string note = AnsiToUtf8(table.notes[0]);
        EXPECT_NE(note.find(row.reasonInNote), std::string::npos) << note;
        EXPECT_NE(note.find("上次成功检查："), std::string::npos) << note;
        EXPECT_EQ(table.notes[1], "") << "the other book's row is not marked";
    }

    sites.Answer(books[0].address, Found(test::Gbk("第二章"), "10:00"));
    ASSERT_TRUE(engine.StartRound());
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == rounds + 1; }));
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), test::Gbk("第二章"));
    EXPECT_EQ(table.notes[0], "") << "a good check clears the mark";
}

TEST(FetchEngine, AFailingHostIsPausedAndHoldsBackOnlyItsOwnBooks)
{
    ScriptedSites sites;
    const std::vector<WatchedBook> books = Books(2, 3); // host 0 refuses, host 1 answers
    for (int book = 0; book < 3; ++book)
        sites.Answer(Address(1, book), Found("ok"));
    MemoryBookTable table;
    FetchEngine engine(table, {.firstPause = 400ms, .reader = sites.Reader()});
    engine.SetBooks(books);
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 1; }));

    auto asked = [&](int host) {
        const std::vector<Text> requests = sites.Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const Text& a) { return HostKey(a) == HostKey(Address(host, 0)); });
    };
    EXPECT_EQ(asked(0), 1) << "after the first refusal the host's other books wait";
    EXPECT_EQ(asked(1), 3);
    for (int row = 0; row < 6; row += 2)
        EXPECT_NE(AnsiToUtf8(table.notes[row]).find("连接被拒绝"), std::string::npos) << row;
    EXPECT_NE(AnsiToUtf8(table.notes[2]).find("暂停访问该站点到"), std::string::npos);
    for (int row = 1; row < 6; row += 2)
        EXPECT_EQ(table.CellText(row, BookTable::ChapterColumn), "ok");

    ASSERT_TRUE(engine.StartRound()); // within the pause
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 2; }));
    EXPECT_EQ(asked(0), 1);
    EXPECT_EQ(asked(1), 6);

    std::this_thread::sleep_for(450ms);
    ASSERT_TRUE(engine.StartRound());
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 3; }));
    EXPECT_EQ(asked(0), 2) << "asked again once the pause is over";
}

TEST(FetchEngine, RetryAfterHoldsTheHostUntilThen)
{
    ScriptedSites sites;
    BookPageResult busy = Failed("HTTP 429 Too Many Requests", 429);
    busy.retryAfter = 1s;
    sites.Answer(Address(0, 0), busy);
    MemoryBookTable table;
    FetchEngine engine(table, {.firstPause = 1ms, .reader = sites.Reader()});
    engine.SetBooks({{"a", Address(0, 0)}});
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 1; }));
    sites.Answer(Address(0, 0), Found("x"));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(engine.StartRound());
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 2; }));
    EXPECT_EQ(sites.Requests().size(), 1u) << "the host asked for a second";
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "");
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(engine.StartRound());
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 3; }));
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "x");
}

TEST(FetchEngine, TheRowsFollowANewListKeepingTheCellsOfUnchangedLines)
{
    ScriptedSites sites;
    for (int book = 0; book < 4; ++book)
        sites.Answer(Address(book, 0), Found("c" + std::to_string(book)));
    MemoryBookTable table;
    FetchEngine engine(table, {.reader = sites.Reader()});
    engine.SetBooks({{"a", Address(0, 0)}, {"b", Address(1, 0)}, {"c", Address(2, 0)}});
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 1; }));
    ASSERT_EQ(sites.Requests().size(), 3u);

    // b removed, d added before a, c unchanged.
    engine.SetBooks({{"d", Address(3, 0)}, {"a", Address(0, 0)}, {"c", Address(2, 0)}});
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.CellText(1, BookTable::TitleColumn), "a");
    EXPECT_EQ(table.CellText(1, BookTable::ChapterColumn), "c0") << "an unchanged line keeps its cells";
    EXPECT_EQ(table.CellText(2, BookTable::ChapterColumn), "c2");
    EXPECT_EQ(table.CellText(0, BookTable::NumberColumn), "1");
    EXPECT_EQ(table.CellText(2, BookTable::NumberColumn), "3");
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() == 2; }));
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c3");
    const std::vector<Text> requests = sites.Requests();
    ASSERT_EQ(requests.size(), 4u) << "only the new book is checked";
    EXPECT_EQ(requests.back(), Address(3, 0));
}

TEST(FetchEngine, ResultsOfABookRemovedWhileItsPageIsReadAreDropped)
{
    ScriptedSites sites;
    sites.delay = 200ms;
    sites.Answer(Address(0, 0), Found("old book"));
    sites.Answer(Address(1, 0), Found("kept"));
    MemoryBookTable table;
    FetchEngine engine(table, {.reader = sites.Reader()});
    engine.SetBooks({{"a", Address(0, 0)}, {"b", Address(1, 0)}});
    engine.SetBooks({{"b", Address(1, 0)}});
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() >= 1 && !engine.RoundRunning(); }));
    ASSERT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "kept");
}

TEST(FetchEngine, RoundsComeAtTheJitteredPeriodAndNeverOverlap)
{
    ScriptedSites sites;
    sites.delay = 150ms; // a round takes longer than the period
    sites.Answer(Address(0, 0), Found("x"));
    MemoryBookTable table;
    FetchEngine engine(table, {.reader = sites.Reader()});

    std::set<int> nextRounds;
    for (int i = 0; i < 200; ++i) {
        engine.SetRecheckPeriod(10000);
        const int next = engine.NextRoundIn();
        ASSERT_GE(next, 8990);
        ASSERT_LE(next, 11000);
        nextRounds.insert(next / 100);
    }
    EXPECT_GT(nextRounds.size(), 5u) << "rounds are spread, not on the same second";
    engine.SetRecheckPeriod(0);
    EXPECT_EQ(engine.NextRoundIn(), -1);

    // Due every 50 ms, each round 150 ms long: the next starts as soon as the last has ended,
    // and each round reads the one page once.
    engine.SetBooks({{"a", Address(0, 0)}});
    engine.SetRecheckPeriod(50);
    ASSERT_TRUE(WaitUntil([&] { return engine.FinishedRounds() >= 4; }));
    EXPECT_TRUE(engine.RoundRunning()) << "the round that was due started when the last ended";
    // The running round's request may not have reached the site yet.
    const std::size_t requests = sites.Requests().size();
    const auto finished = static_cast<std::size_t>(engine.FinishedRounds());
    EXPECT_GE(requests, finished);
    EXPECT_LE(requests, finished + 1);
}

TEST(FetchEngine, StartRoundIsRefusedWhileARoundRuns)
{
    ScriptedSites sites;
    sites.delay = 100ms;
    sites.Answer(Address(0, 0), Found("x"));
    MemoryBookTable table;
    FetchEngine engine(table, {.reader = sites.Reader()});
    engine.SetBooks({{"a", Address(0, 0)}});
    EXPECT_TRUE(engine.RoundRunning());
    EXPECT_FALSE(engine.StartRound());
    ASSERT_TRUE(WaitUntil([&] { return !engine.RoundRunning(); }));
    EXPECT_TRUE(engine.StartRound());
    ASSERT_TRUE(WaitUntil([&] { return !engine.RoundRunning(); }));
    EXPECT_EQ(sites.Requests().size(), 2u);
    EXPECT_EQ(engine.FinishedRounds(), 2);
}

// Real pages on loopback: each server is a host of its own.
std::string Page(const std::string& chapter)
{
    return "<a href=\"/c\" target=\"_blank\">" + chapter + "</a><i>&#183;</i><em class=\"time\">t</em>";
}

TEST(FetchEngine, ReadsRealPagesOffThisThreadAndStopsAHostThatNeverAnswersAtOnce)
{
    std::mutex mutex;
    std::string chapter = "one";
    LoopbackHttpServer site([&](const RecordedRequest&) {
        std::lock_guard lock(mutex);
        return Reply{LoopbackHttpServer::Response("200 OK", {}, Page(chapter))};
    });
    test::DeadPort silent;
    MemoryBookTable table;
    auto engine = std::make_unique<FetchEngine>(table);
    engine->SetBooks({{"silent", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/info/1"},
                      {"live", site.Base() + "/info/2"}});
    ASSERT_TRUE(WaitUntil([&] { return table.CellText(1, BookTable::ChapterColumn) == "one"; }))
        << "a host that never answers holds back only its own books";
    {
        std::lock_guard lock(mutex);
        chapter = "two";
    }
    EXPECT_FALSE(engine->StartRound()) << "the silent host still holds the startup round open";

    QElapsedTimer clock;
    clock.start();
    engine.reset();
    std::printf("engine stopped with a transfer under way in %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST(FetchEngine, FollowsTheWatchListFileWrittenInPlaceOrReplaced)
{
    ScriptedSites sites;
    sites.delay = 1ms;
    for (int book = 0; book < 3; ++book)
        sites.Answer(Address(book, 0), Found("c" + std::to_string(book)));
    const std::string path = NativePath(WatchListFile());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto line = [](int book) { return "t" + std::to_string(book) + "--" + Address(book, 0) + "\r\n"; };
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << line(0);
    }
    MemoryBookTable table;
    FetchEngine engine(table, {.reader = sites.Reader()});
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
        std::ofstream(path + ".new", std::ios::binary) << line(1) << line(2);
    }
    std::filesystem::rename(path + ".new", path);
    ASSERT_TRUE(
        WaitUntil([&] { return table.RowCount() == 2 && table.CellText(1, BookTable::ChapterColumn) == "c2"; }, 5s));
    EXPECT_EQ(table.CellText(0, BookTable::TitleColumn), "t1");
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "c1");

    // And once more in place after the rename: the new file is followed too.
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << line(2);
    }
    ASSERT_TRUE(WaitUntil([&] { return table.RowCount() == 1; }, 5s));

    // A moment without the file (or with an empty one) changes nothing.
    std::filesystem::remove(path);
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc);
    }
    WaitUntil([] { return false; }, 500ms);
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(sites.Requests().size(), 3u) << "unchanged lines are not fetched again";
}

} // namespace
} // namespace qw
