// The real window against book pages that fail in every way we know of, at its start and
// in a re-check while it runs. A chapter is already confirmed; whatever the page does, no
// alert may follow, the confirmed chapter stays, a good row is never emptied, and the
// window keeps handling its events while the page is fetched.
#include "app/MainWindow.h"
#include "app/ProcessSetup.h"

#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "PresetPrompt.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "app/BookListView.h"
#include "app/CheckTimer.h"
#include "app/SkinEngine.h"
#include "http/TransferHooks.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include "ScopedEnvironment.h"
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

const Text kTitle = Gbk("斗破苍穹");
const Text kConfirmed = Gbk("第一章");
constexpr auto kLongestAllowedGap = 100ms;

std::string Page(const std::string& chapter)
{
    return "<html><head><title>book</title></head><body><p class=\"update\"><a href=\"/c/2\" target=\"_blank\">" +
           chapter + "</a><i>&#183;</i><em class=\"time\">12:00</em></p></body></html>";
}

// The first half of a page, cut inside the chapter link, so the part that arrives never
// holds a whole chapter.
std::string CutInsideTheLink(const std::string& page)
{
    return page.substr(0, page.find("</a>") - 2);
}

// A response cut just after the time element: what arrives holds a whole (new) chapter, so
// the row would fill and alert if the broken-off body passed for a whole one.
std::string CutAfterTheTime(const std::string& response)
{
    return response.substr(0, response.find("</em>") + 5);
}

std::string ChunkedStart(const std::string& body)
{
    std::ostringstream chunk;
    chunk << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
          << std::hex << body.size() << "\r\n"
          << body << "\r\n";
    return chunk.str(); // no closing zero-size chunk
}

struct Fault
{
    const char* name;
    std::function<Reply(const RecordedRequest&)> reply; ///< empty: nobody listens on the port
    Text shownChapter;                                  ///< what the row shows afterwards
    bool shareHost = false;                             ///< the reply is the update share's; the book page is refused
};

// Names the row in test names and messages instead of dumping its bytes.
void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

std::vector<Fault> Faults()
{
    const std::string page = Page(kConfirmed);
    const std::string full = LoopbackHttpServer::Response("200 OK", {}, page);
    const std::string newer = LoopbackHttpServer::Response("200 OK", {}, Page(Gbk("第二章")));
    static const std::string big = std::string(50u << 20, ' ') + Page(Gbk("第二章"));
    static const std::string large = std::string(7u << 20, ' ') + page;
    return {
        {"RefusedConnection", nullptr, ""},
        {"AcceptsAndNeverAnswers",
         [](const RecordedRequest&) {
             return Reply{"", Reply::Then::StallForever};
         },
         ""},
        {"StallsMidBody",
         [full](const RecordedRequest&) {
             return Reply{CutInsideTheLink(full), Reply::Then::StallForever};
         },
         ""},
        {"Http500WithAPage",
         [](const RecordedRequest&) {
             return Reply{LoopbackHttpServer::Response("500 Internal Server Error", {}, Page(Gbk("第二章")))};
         },
         ""},
        {"BodyCutShort",
         [newer](const RecordedRequest&) {
             return Reply{CutAfterTheTime(newer), Reply::Then::Close};
         },
         ""},
        {"ChunkedBodyCutShort",
         [](const RecordedRequest&) {
             return Reply{ChunkedStart(CutAfterTheTime(Page(Gbk("第二章")))), Reply::Then::Close};
         },
         ""},
        {"GbkPageLabelledUtf8",
         [](const RecordedRequest&) {
             return Reply{LoopbackHttpServer::Response(
                 "200 OK", {}, "<meta charset=\"utf-8\">" + Page(Gbk("第一章")) + Gbk("　简介：少年萧炎"))};
         },
         kConfirmed},
        {"Utf8PageLabelledGbk",
         [](const RecordedRequest&) {
             return Reply{LoopbackHttpServer::Response("200 OK", {}, "<meta charset=gbk>" + Page("第一章"))};
         },
         kConfirmed},
        {"RedirectLoop",
         [](const RecordedRequest& request) {
             const std::string path = request.requestLine.substr(4, request.requestLine.find(' ', 4) - 4);
             return Reply{LoopbackHttpServer::Response("302 Found", {"Location: " + path}, "")};
         },
         ""},
        {"SevenMegabytePage",
         [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, large)}; }, kConfirmed},
        // Past the book page limit: refused as a read failure, however real its chapter looks.
        {"FiftyMegabytePage",
         [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, big)}; }, ""},
        {"ShareHostAcceptsAndNeverAnswers",
         [](const RecordedRequest&) {
             return Reply{"", Reply::Then::StallForever};
         },
         "", true},
    };
}

long long Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Records when the window handled its events: a timer that wants to run every few
// milliseconds runs only when events are handled, so the gaps between its runs are the
// times the window was frozen.
class EventGaps
{
public:
    EventGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Mark(); });
    }
    void Start()
    {
        m_last = Clock::now();
        m_gaps.clear();
        m_timer.start();
    }
    void Stop()
    {
        Mark();
        m_timer.stop();
    }
    /// The longest gap that ended by `until`.
    Clock::duration Longest(Clock::time_point until = Clock::time_point::max()) const
    {
        Clock::duration longest{};
        for (const auto& [end, gap] : m_gaps) {
            if (end <= until)
                longest = std::max(longest, gap);
        }
        return longest;
    }

private:
    void Mark()
    {
        const auto now = Clock::now();
        m_gaps.emplace_back(now, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    Clock::time_point m_last;
    std::vector<std::pair<Clock::time_point, Clock::duration>> m_gaps;
};

class FetchFault : public testing::TestWithParam<Fault>
{
protected:
    FetchFault() { SetUpProcess(*qApp); }
    ~FetchFault() override { SkinH_Detach(); }

    void WriteWatchList(const std::string& address)
    {
        const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/小说配置.txt", std::ios::binary) << kTitle << "--" << address;
    }
    static ProfileFile Store() { return ProfileFile(NativePath(ChangeWatch::ComparisonStorePath())); }

    test::TempHome home;
    // The faults that wait out a limit (silence, the speed window, a host's pause, the
    // share's time-out) meet a tenth of it: the window's behaviour is the same, sooner.
    test::ScopedEnvironment limits{"QUILLWATCH_LIMITS_PERCENT", "10"};
};

TEST_P(FetchFault, NoAlertAndTheConfirmedChapterStays)
{
    const Fault& fault = GetParam();
    std::unique_ptr<LoopbackHttpServer> server;
    if (fault.reply)
        server = std::make_unique<LoopbackHttpServer>(fault.reply);
    if (server && !fault.shareHost)
        WriteWatchList(server->Base() + "/info/1");
    else
        WriteWatchList("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/info/1");
    test::ScopedEnvironment share;
    if (fault.shareHost)
        share.Set("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:" + std::to_string(server->Port()));
    ASSERT_TRUE(Store().Write(Gbk("对比更新"), kTitle, kConfirmed));

    test::PresetPrompt prompt;
    prompt.answers = {Prompt::kOk, Prompt::kOk}; // a false alert would be confirmed
    test::SilentPlayer player;
    test::RecordingOpener opener;
    MainWindow window(opener, player, &prompt);
    window.show();
    EventGaps gaps;
    gaps.Start();
    const auto started = Clock::now();
    ASSERT_TRUE(window.OnMainWindowCreated());
    // The page is fetched in the background while the window runs its loop.
    ASSERT_TRUE(test::WaitUntil([&] { return window.Engine()->TimesIdle() >= 1; }, 60s));
    const auto fetched = Clock::now();
    gaps.Stop();

    Q_EMIT window.Timer().Tick();
    Q_EMIT window.Timer().Tick();
    EXPECT_TRUE(prompt.asked.empty()) << "an alert box after a failed or odd fetch";
    EXPECT_TRUE(player.calls.empty()) << "the tune played";
    EXPECT_EQ(Store().Read(Gbk("对比更新"), kTitle), kConfirmed);
    ASSERT_EQ(window.BookList().RowCount(), 1);
    EXPECT_EQ(window.BookList().CellText(0, BookTable::ChapterColumn), fault.shownChapter);
    EXPECT_TRUE(window.isVisible());

    const auto longest = gaps.Longest();
    std::cout << "[ fault ] " << fault.name << " at the start: fetch " << Ms(fetched - started)
              << " ms, longest event gap " << Ms(longest) << " ms\n";
    RecordProperty("longest_event_gap_ms", static_cast<int>(Ms(longest)));
    EXPECT_LT(longest, kLongestAllowedGap);
}

TEST_P(FetchFault, AReCheckThatMeetsTheFaultKeepsTheGoodRow)
{
    const Fault& fault = GetParam();
    if (fault.shareHost)
        GTEST_SKIP() << "a fault of the update share, not of a book page";
    const std::string good = LoopbackHttpServer::Response("200 OK", {}, Page(kConfirmed));
    std::atomic<bool> faulty{false};
    auto server = std::make_unique<LoopbackHttpServer>(
        [&](const RecordedRequest& request) { return faulty && fault.reply ? fault.reply(request) : Reply{good}; });
    WriteWatchList(server->Base() + "/info/1");
    ASSERT_TRUE(Store().Write(Gbk("对比更新"), kTitle, kConfirmed));

    test::PresetPrompt prompt;
    prompt.answers = {Prompt::kOk, Prompt::kOk};
    test::SilentPlayer player;
    test::RecordingOpener opener;
    MainWindow window(opener, player, &prompt);
    window.show();
    ASSERT_TRUE(window.OnMainWindowCreated());
    ASSERT_TRUE(test::WaitUntil([&] { return window.Engine()->TimesIdle() >= 1; }));
    BookListView& list = window.BookList();
    ASSERT_EQ(list.CellText(0, BookTable::ChapterColumn), kConfirmed);

    faulty = true;
    if (!fault.reply)
        server.reset(); // nobody listens there any more
    EventGaps gaps;
    gaps.Start();
    const auto started = Clock::now();
    window.Engine()->CheckNow();
    ASSERT_TRUE(test::WaitUntil([&] { return window.Engine()->TimesIdle() >= 2; }, 60s));
    const auto fetched = Clock::now();
    gaps.Stop();

    Q_EMIT window.Timer().Tick();
    Q_EMIT window.Timer().Tick();
    EXPECT_TRUE(prompt.asked.empty()) << "an alert box after a failed or odd re-check";
    EXPECT_TRUE(player.calls.empty()) << "the tune played";
    EXPECT_EQ(Store().Read(Gbk("对比更新"), kTitle), kConfirmed);
    EXPECT_EQ(list.CellText(0, BookTable::ChapterColumn), kConfirmed) << "the good row was emptied";
    EXPECT_EQ(list.CellText(0, BookTable::TimeColumn), "12:00");
    EXPECT_EQ(list.RowMarkedFailed(0), fault.shownChapter.empty()) << "only a failed check marks the row";

    const auto longest = gaps.Longest();
    std::cout << "[ fault ] " << fault.name << " in a re-check: round " << Ms(fetched - started)
              << " ms, longest event gap " << Ms(longest) << " ms\n";
    EXPECT_LT(longest, kLongestAllowedGap);
}

TEST(UpdateCheck, ClosingTheWindowEndsAShareRequestThatNeverAnswers)
{
    test::TempHome home;
    SetUpProcess(*qApp);
    LoopbackHttpServer server([](const RecordedRequest&) { return Reply{"", Reply::Then::StallForever}; });
    test::ScopedEnvironment share("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:" + std::to_string(server.Port()));
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    test::RecordingOpener opener;
    MainWindow window(opener, player, &prompt);
    window.show();
    QTimer::singleShot(500, &window, &QWidget::close);
    const auto started = Clock::now();
    window.OnMainWindowCreated();
    const auto took = Clock::now() - started;
    SetTransfersAborted(false);
    SkinH_Detach();
    std::cout << "[ fault ] startup ended " << Ms(took) << " ms after it began, the window closed at 500 ms\n";
    EXPECT_FALSE(window.isVisible());
    EXPECT_LT(took, 5s) << "the share request waited for its time-out after the window closed";
}

// As the program's main runs it: the loop ends when the window closes, then the window goes.
TEST(Closing, EndsEveryTransferAtOnce)
{
    test::TempHome home;
    SetUpProcess(*qApp);
    std::vector<std::unique_ptr<LoopbackHttpServer>> hosts;
    std::string list;
    for (int host = 0; host < 4; ++host) {
        hosts.push_back(std::make_unique<LoopbackHttpServer>([](const RecordedRequest&) {
            return Reply{"HTTP/1.1 200 OK\r\n", Reply::Then::StallForever};
        }));
        for (int book = 0; book < 3; ++book)
            list += Gbk("书") + std::to_string(host * 3 + book) + "--" + hosts.back()->Base() + "/info/" +
                    std::to_string(book) + "\r\n";
    }
    const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/小说配置.txt", std::ios::binary) << list;

    test::PresetPrompt prompt;
    test::SilentPlayer player;
    test::RecordingOpener opener;
    auto window = std::make_unique<MainWindow>(opener, player, &prompt);
    window->show();
    ASSERT_TRUE(window->OnMainWindowCreated());
    ASSERT_TRUE(test::WaitUntil([&] {
        return std::all_of(hosts.begin(), hosts.end(), [](const auto& h) { return !h->Requests().empty(); });
    })) << "a transfer to every host is under way";
    Clock::time_point closed;
    QTimer::singleShot(0, window.get(), [&] {
        closed = Clock::now();
        window->close();
    });
    QApplication::exec();
    window.reset();
    const auto took = Clock::now() - closed;
    SetTransfersAborted(false);
    SkinH_Detach();
    std::cout << "[ fault ] closing with four transfers under way took " << Ms(took) << " ms\n";
    EXPECT_LT(took, 100ms);
}

INSTANTIATE_TEST_SUITE_P(Matrix, FetchFault, testing::ValuesIn(Faults()),
                         [](const testing::TestParamInfo<Fault>& row) { return std::string(row.param.name); });

} // namespace
} // namespace qw
