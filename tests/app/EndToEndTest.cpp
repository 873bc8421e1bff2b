// The watch from end to end against a loopback book site: two starts of the real window,
// with the confirmation box answered by presets.
#include "app/BookListView.h"
#include "app/CheckTimer.h"
#include "app/MainWindow.h"
#include "app/MediaTunePlayer.h"
#include "app/SkinEngine.h"

#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "PresetPrompt.h"
#include "RecordingOpener.h"
#include "ScopedEnvironment.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace qw {
namespace {

using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

// Tests drive a real MainWindow while the loopback server answers its requests from chapters and
// failing. The handler and the test body both touch those two, so every access holds mutex.
// Windows are locals of the tests and so are gone before these members are destroyed.
class EndToEnd : public testing::Test
{
protected:
    EndToEnd()
        : server([this](const RecordedRequest& r) {
              // Held for the whole reply, because chapters[path] below is also a write: it inserts
              // an empty chapter for a path that was never set.
              std::lock_guard lock(mutex);
              // Cuts the path out of the request line. In "GET /info/1 HTTP/1.1" the path starts
              // at 4 and the next space is at 11, so 11 - 4 = 7 characters remain, "/info/1".
              const std::string path = r.requestLine.substr(4, r.requestLine.find(' ', 4) - 4);
              if (failing.count(path))
                  return Reply{LoopbackHttpServer::Response("500 Internal Server Error", {}, "")};
              // The time is fixed at 12:00, so the chapter name is the one thing that can differ
              // between two checks of a page.
              const std::string body =
                  "<p><a target=\"_blank\">" + chapters[path] + "</a><i>&#183;</i><em class=\"time\">12:00</em></p>";
              return Reply{LoopbackHttpServer::Response("200 OK", {}, body)};
          })
    {
        const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
        std::filesystem::create_directories(folder);
        // Each entry is a title, "--" and an address. The last one has no line break after it,
        // which anything appended later has to supply first.
        std::ofstream(folder + "/小说配置.txt", std::ios::binary) << Gbk("斗破苍穹--") << server.Base() << "/info/1\r\n"
                                                                  << Gbk("凡人修仙传--") << server.Base() << "/info/2";
        SetChapter("/info/1", Gbk("第一章"));
        SetChapter("/info/2", Gbk("第九章"));
    }
    void SetChapter(const std::string& path, const std::string& chapter)
    {
        std::lock_guard lock(mutex);
        chapters[path] = chapter;
    }
    ~EndToEnd() override { SkinH_Detach(); } // the second start wears a skin

    // Takes the title as the key in section 对比更新. A ProfileFile is made for each call, so this can
    // be polled while a window is running.
    std::optional<Text> Stored(const Text& title)
    {
        return ProfileFile(NativePath(ChangeWatch::ComparisonStorePath())).Read(Gbk("对比更新"), title);
    }

    // The startup's checks run in the background; the rows are full once its round ends.
    static void Start(MainWindow& window)
    {
        // A failed ASSERT returns from Start only; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(window.OnMainWindowCreated());
        ASSERT_TRUE(test::WaitUntil([&] { return window.Engine()->TimesIdle() >= 1; }));
    }

    // Declared first, so the folder exists before anything is written below it and outlasts the
    // other members.
    test::TempHome home;
    // Guards chapters and failing. All three stand before server, so they are built before its
    // handler can run and destroyed after it.
    std::mutex mutex;
    std::map<std::string, std::string> chapters;
    std::set<std::string> failing; ///< paths answered with 500
    LoopbackHttpServer server;
    test::RecordingOpener opener;
};

// Leaving the inner block destroys the first window, as closing the program would. What the second
// window knows of the old chapters comes from the files under home.
TEST_F(EndToEnd, FirstStartFillsRowsAndStoreThenAChangeAlertsUntilOk)
{
    {
        test::PresetPrompt prompt;
        test::SilentPlayer player;
        MainWindow window(opener, player, &prompt);
        Start(window);
        BookListView& list = window.BookList();
        ASSERT_EQ(list.RowCount(), 2);
        EXPECT_EQ(list.CellText(0, 2), Gbk("第一章"));
        EXPECT_EQ(list.CellText(1, 2), Gbk("第九章"));
        EXPECT_EQ(list.CellText(1, 3), "12:00");
        // The signal is emitted by hand, so the test need not wait out the timer's 5000 ms. With
        // nothing stored yet, this tick records both chapters and asks nothing.
        Q_EMIT window.Timer().Tick();
        EXPECT_TRUE(prompt.asked.empty());
        EXPECT_EQ(Stored(Gbk("斗破苍穹")), Gbk("第一章"));
        EXPECT_EQ(Stored(Gbk("凡人修仙传")), Gbk("第九章"));
    }

    // Only the second book changes between the two starts, so a box about the first would show up
    // as a wrong text or count.
    SetChapter("/info/2", Gbk("第十章"));
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    MainWindow window(opener, player, &prompt);
    Start(window);
    // One answer for each box: the first tick gets Cancel, the second gets OK.
    prompt.answers = {Prompt::kCancel, Prompt::kOk};
    Q_EMIT window.Timer().Tick();
    Q_EMIT window.Timer().Tick();
    ASSERT_EQ(prompt.asked.size(), 2u) << "Cancel brings the box back at the next tick";
    EXPECT_EQ(prompt.asked[1].text, Gbk("您的小说:凡人修仙传已更新,请确认并关闭音乐"));
    EXPECT_EQ(Stored(Gbk("凡人修仙传")), Gbk("第十章"));
    // Stopping is seen as a last recorded call with a play count of 0.
    EXPECT_EQ(player.calls.back().playCount, 0) << "OK stopped the tune";
    EXPECT_EQ(window.Timer().Period(), 5000);
    // No answers are left for this tick; the count staying at 2 shows that no third box came.
    Q_EMIT window.Timer().Tick();
    EXPECT_EQ(prompt.asked.size(), 2u) << "OK ended the alert for good";
}

TEST_F(EndToEnd, AnAlertWithoutASoundDeviceStillAsks)
{
    // The tests run with no sound server: the real player must neither crash nor block.
    MediaTunePlayer player;
    // Shared by both windows, so the count of 1 at the end also proves that the first window asked
    // nothing.
    test::PresetPrompt prompt;
    {
        MainWindow first(opener, player, &prompt);
        Start(first);
        Q_EMIT first.Timer().Tick();
    }
    // Changed after the first window's tick has stored the old chapter, which gives the second
    // window something to differ from.
    SetChapter("/info/1", Gbk("第二章"));
    MainWindow window(opener, player, &prompt);
    Start(window);
    prompt.answers = {Prompt::kOk};
    Q_EMIT window.Timer().Tick();
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(Stored(Gbk("斗破苍穹")), Gbk("第二章"));
    EXPECT_TRUE(std::filesystem::exists(NativePath(ChangeWatch::AlertTunePath())));
}

// The program left running: re-checks every second, the check timer every 100 ms.
TEST_F(EndToEnd, WhileRunningANewChapterAlertsAFailedReCheckKeepsItsRowAndAnAddedBookIsChecked)
{
    // Set before the window is built, so that both periods are in place whenever it reads them.
    test::ScopedEnvironment environment("QUILLWATCH_RECHECK_PERIOD_MS", "1000");
    environment.Set("QUILLWATCH_CHECK_PERIOD_MS", "100");
    // A second server has an address of its own, so the added book belongs to another site. Its
    // handler uses no shared state and needs no lock.
    LoopbackHttpServer otherSite([](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response(
            "200 OK", {}, "<a target=\"_blank\">" + Gbk("楔子") + "</a><i>&#183;</i><em class=\"time\">08:00</em>")};
    });
    test::PresetPrompt prompt;
    // Preset before the start, since the timer ticks by itself here and the box may come during
    // any wait.
    prompt.answers = {Prompt::kOk};
    test::SilentPlayer player;
    MainWindow window(opener, player, &prompt);
    Start(window);
    BookListView& list = window.BookList();
    // The old chapter has to be in the store before the page changes. Otherwise the new one would
    // be the first value recorded, and a first value brings no box.
    ASSERT_TRUE(test::WaitUntil([&] { return Stored(Gbk("凡人修仙传")) == Gbk("第九章"); }));

    SetChapter("/info/2", Gbk("第十章"));
    // Five seconds leave ample room for one re-check (1000 ms) and the tick after it (100 ms).
    ASSERT_TRUE(test::WaitUntil([&] { return !prompt.asked.empty(); }, std::chrono::seconds(5)))
        << "a chapter published while the program runs brings the box";
    EXPECT_EQ(prompt.asked[0].text, Gbk("您的小说:凡人修仙传已更新,请确认并关闭音乐"));
    EXPECT_EQ(Stored(Gbk("凡人修仙传")), Gbk("第十章"));

    {
        // The block frees the mutex before the wait below; held any longer, it would keep the
        // handler from answering and no round could end.
        std::lock_guard lock(mutex);
        failing.insert("/info/1");
    }
    // Read once the failure is in place, so that the wait ends with a round that finishes after
    // it.
    const int rounds = window.Engine()->TimesIdle();
    ASSERT_TRUE(test::WaitUntil([&] { return window.Engine()->TimesIdle() > rounds; }, std::chrono::seconds(5)));
    EXPECT_EQ(list.CellText(0, 2), Gbk("第一章")) << "a failed re-check keeps the row";
    EXPECT_EQ(list.CellText(0, 3), "12:00");
    EXPECT_TRUE(list.RowMarkedFailed(0));
    EXPECT_TRUE(list.topLevelItem(0)->toolTip(1).contains(QStringLiteral("网站出错（HTTP 500）：Internal Server Error")))
        << list.topLevelItem(0)->toolTip(1).toStdString();
    // A server error is that page's alone: the site's other book is still read, unmarked.
    EXPECT_FALSE(list.RowMarkedFailed(1));
    EXPECT_EQ(list.CellText(1, 2), Gbk("第十章"));

    // The line break comes first because the list's last line has none; without it the new entry
    // would run on into the address of /info/2. The temporary stream closes at the end of the
    // statement, so the line is in the file before the wait starts.
    std::ofstream(home.Path() + "/Documents/vorlix/soft/Quillmark/小说配置.txt", std::ios::binary | std::ios::app)
        << "\r\n"
        << Gbk("新书--") << otherSite.Base() << "/info/3";
    ASSERT_TRUE(test::WaitUntil([&] { return list.RowCount() == 3 && list.CellText(2, 2) == Gbk("楔子"); },
                                std::chrono::seconds(3)))
        << "a line added to the watch list is checked within a few seconds";
    EXPECT_EQ(list.CellText(1, 2), Gbk("第十章"));
    EXPECT_EQ(prompt.asked.size(), 1u) << "no other alert: a failure or a new book never alerts";
    EXPECT_EQ(Stored(Gbk("斗破苍穹")), Gbk("第一章"));
}

} // namespace
} // namespace qw
