// A start of the real window against book pages that fail in every way we know of. A
// chapter is already confirmed; whatever the page does, no alert may follow, the confirmed
// chapter stays, and the window keeps handling its events while the page is fetched.
#include "app/MainWindow.h"
#include "app/ProcessSetup.h"

#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "PresetPrompt.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "TestPeers.h"
#include "app/BookListView.h"
#include "app/CheckTimer.h"
#include "app/SkinEngine.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "watch/ChangeWatch.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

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

struct Fault
{
    const char* name;
    std::function<Reply(const RecordedRequest&)> reply; ///< empty: nobody listens on the port
    Text shownChapter;                                  ///< what the row shows afterwards
    bool bigPage = false;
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
    static const std::string big = std::string(50u << 20, ' ') + page;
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
         [full](const RecordedRequest&) {
             return Reply{CutInsideTheLink(full), Reply::Then::Close};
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
        {"FiftyMegabytePage",
         [](const RecordedRequest&) { return Reply{LoopbackHttpServer::Response("200 OK", {}, big)}; }, kConfirmed,
         true},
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
};

TEST_P(FetchFault, NoAlertAndTheConfirmedChapterStays)
{
    const Fault& fault = GetParam();
    std::unique_ptr<LoopbackHttpServer> server;
    if (fault.reply) {
        server = std::make_unique<LoopbackHttpServer>(fault.reply);
        WriteWatchList(server->Base() + "/info/1");
    } else {
        WriteWatchList("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/info/1");
    }
    ASSERT_TRUE(Store().Write(Gbk("对比更新"), kTitle, kConfirmed));

    test::PresetPrompt prompt;
    prompt.answers = {ConfirmationPrompt::kOk, ConfirmationPrompt::kOk}; // a false alert would be confirmed
    test::SilentPlayer player;
    test::RecordingOpener opener;
    MainWindow window(opener, player, &prompt);
    window.show();
    EventGaps gaps;
    gaps.Start();
    const auto started = Clock::now();
    ASSERT_TRUE(window.OnMainWindowCreated());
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

    // A page is fetched with the window's events handled throughout; the big page is then
    // searched in one go, which is the one place the window may wait longer.
    const auto transferEnd = fault.bigPage && server ? server->LastReplySent() : Clock::time_point::max();
    const auto longest = gaps.Longest(transferEnd);
    std::cout << "[ fault ] " << fault.name << ": fetch " << Ms(fetched - started) << " ms, longest event gap "
              << Ms(longest) << " ms" << (fault.bigPage ? " while the page came in, " : "")
              << (fault.bigPage ? std::to_string(Ms(gaps.Longest())) + " ms in all" : std::string()) << "\n";
    RecordProperty("longest_event_gap_ms", static_cast<int>(Ms(longest)));
    EXPECT_LT(longest, kLongestAllowedGap);
}

INSTANTIATE_TEST_SUITE_P(Matrix, FetchFault, testing::ValuesIn(Faults()),
                         [](const testing::TestParamInfo<Fault>& row) { return std::string(row.param.name); });

} // namespace
} // namespace qw
