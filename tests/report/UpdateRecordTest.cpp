#include "report/UpdateRecord.h"

#include "CommandScripts.h"
#include "FileBytes.h"
#include "GbkLiteral.h"
#include "MemoryBookTable.h"
#include "PresetPrompt.h"
#include "RecordingTimer.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "report/AtomFeed.h"
#include "report/UpdateHistory.h"
#include "storage/ProfileFile.h"
#include "storage/ProgramSettings.h"
#include "text/CodePage.h"
#include "watch/ChangeWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::Gbk;

/// The watch as the window runs it, with the record and the reader's command listening.
class UpdateRecordTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Folder());
        watch.AddNotifier(&record);
        watch.SetAddressOfRow([](int row) { return "http://127.0.0.1/book/" + std::to_string(row); });
    }

    std::string Folder() const { return home.Path() + "/Documents/vorlix/soft/Quillmark"; }
    std::string HistoryPath() const { return Folder() + "/更新记录.jsonl"; }
    std::string FeedPath() const { return Folder() + "/更新.atom"; }
    std::vector<HistoryEntry> History() const { return UpdateHistory(HistoryPath()).Read(); }
    static void SetCommand(const std::string& program) { WriteProgramSetting(Utf8ToAnsi("提醒命令"), program); }

    void AddBook(const Text& title, const Text& chapter, const Text& time = {})
    {
        const int row = table.AppendRow();
        table.SetCellText(row, BookTable::TitleColumn, title);
        table.SetCellText(row, BookTable::ChapterColumn, chapter);
        table.SetCellText(row, BookTable::TimeColumn, time);
    }
    /// The first tick sees the books for the first time; the chapters then change.
    void SeeFirst()
    {
        watch.OnCheckTimer();
        ASSERT_TRUE(prompt.asked.empty());
    }

    test::TempHome home;
    test::MemoryBookTable table;
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    // Before the command, which may still report a run as it closes.
    std::mutex mutex;
    std::vector<std::pair<std::chrono::steady_clock::time_point, CommandOutcome>> ends;
    // A tenth of the program's 30 seconds: a hanging command is ended as it would be, sooner.
    static constexpr auto kCommandLimit = UpdateCommand::kTimeLimit / 10;
    UpdateCommand command{kCommandLimit};
    int minute = 0;
    UpdateRecord record{&command, LocalFiles(), [this] {
                            return QDateTime(QDate(2026, 12, 16), QTime(10, minute), Qt::OffsetFromUTC, 8 * 3600);
                        }};
    ChangeWatch watch{table, timer, prompt, player};
};

TEST_F(UpdateRecordTest, ANewChapterGoesIntoTheHistoryAndTheFeedOnceAndOkIsWritten)
{
    AddBook(Gbk("斗破苍穹"), Gbk("第一章"), Gbk("12-16 09:00"));
    AddBook(Gbk("凡人"), Gbk("第九章"));
    SeeFirst();
    EXPECT_FALSE(std::filesystem::exists(HistoryPath())) << "a first sight is no new chapter";

    table.SetCellText(0, BookTable::ChapterColumn, Gbk("第二章"));
    table.SetCellText(0, BookTable::TimeColumn, Gbk("12-16 09:58"));
    minute = 1;
    prompt.answers = {Prompt::kCancel, Prompt::kTimedOut};
    watch.OnCheckTimer();
    watch.OnCheckTimer(); // the box returns: the same change, not a new entry
    ASSERT_EQ(prompt.asked.size(), 2u);
    std::vector<HistoryEntry> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].title, QStringLiteral("斗破苍穹"));
    EXPECT_EQ(history[0].chapter, QStringLiteral("第二章"));
    EXPECT_EQ(history[0].time, QStringLiteral("2026-12-16 09:58")) << "a time without its year gets it";
    EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), Gbk("12-16 09:58")) << "the row keeps the site's text";
    EXPECT_EQ(history[0].address, QStringLiteral("http://127.0.0.1/book/0"));
    EXPECT_EQ(history[0].found.toString(Qt::ISODate), QStringLiteral("2026-12-16T10:01:00+08:00"));
    EXPECT_FALSE(history[0].confirmed);
    const std::string feed = test::ReadAll(FeedPath());
    EXPECT_NE(feed.find("斗破苍穹 — 第二章"), std::string::npos) << feed;
    EXPECT_NE(feed.find(FeedEntryId(QStringLiteral("斗破苍穹"), QStringLiteral("http://127.0.0.1/book/0"),
                                    QStringLiteral("第二章"))
                            .toStdString()),
              std::string::npos);

    minute = 3;
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    history = History();
    ASSERT_EQ(history.size(), 1u);
    ASSERT_TRUE(history[0].confirmed);
    EXPECT_EQ(history[0].confirmed->toString(Qt::ISODate), QStringLiteral("2026-12-16T10:03:00+08:00"));
}

// A site's Japanese or an emoji is no "?" anywhere the chapter goes.
TEST_F(UpdateRecordTest, CharactersGbkLacksReachTheHistoryTheFeedAndTheStore)
{
    const std::string chapter = "犯人は・・・・・・。😀";
    AddBook(Gbk("名侦探"), Gbk("第一章"));
    SeeFirst();
    table.SetCellText(0, BookTable::ChapterColumn, Utf8ToAnsi(chapter));
    minute = 1;
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    ASSERT_EQ(prompt.asked.size(), 1u);
    const std::vector<HistoryEntry> history = History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].chapter, QString::fromStdString(chapter));
    const std::string feed = test::ReadAll(FeedPath());
    EXPECT_NE(feed.find(chapter), std::string::npos) << feed;
    const std::optional<Text> stored = ProfileFile(Folder() + "/Quillmark.ini").Read(Gbk("对比更新"), Gbk("名侦探"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(AnsiToUtf8(*stored), chapter);
}

TEST_F(UpdateRecordTest, AChangeStillUnconfirmedAfterARestartIsRecordedOnce)
{
    AddBook(Gbk("书"), Gbk("一"));
    SeeFirst();
    table.SetCellText(0, BookTable::ChapterColumn, Gbk("二"));
    watch.OnCheckTimer(); // timed out

    // The next start: a watch and a record of their own, the same files.
    UpdateRecord again(&command);
    ChangeWatch restarted(table, timer, prompt, player);
    restarted.AddNotifier(&again);
    restarted.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 2u) << "the box comes again";
    EXPECT_EQ(History().size(), 1u);
}

TEST_F(UpdateRecordTest, TheReadersCommandRunsOncePerNewChapter)
{
    const std::string out = home.Path() + "/args";
    SetCommand(test::RecordingScript(home.Path(), out));
    AddBook(Gbk("书 名"), Gbk("一"), Gbk("10:00"));
    SeeFirst();
    table.SetCellText(0, BookTable::ChapterColumn, Gbk("第二章 \"来了\""));
    watch.OnCheckTimer();
    watch.OnCheckTimer();
    ASSERT_TRUE(test::WaitUntil([&] { return !test::Recorded(out).empty(); }, 10s));
    const std::vector<std::string> texts = test::Recorded(out);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"书 名", "第二章 \"来了\"", "10:00", "http://127.0.0.1/book/0"}));
    std::filesystem::remove(out);
    test::WaitUntil([] { return false; }, 500ms);
    EXPECT_FALSE(std::filesystem::exists(out)) << "the box came twice, the command ran once";
}

TEST_F(UpdateRecordTest, APasswordInTheAddressReachesNeitherTheHistoryNorTheFeedNorTheCommand)
{
    const std::string out = home.Path() + "/args";
    SetCommand(test::RecordingScript(home.Path(), out));
    watch.SetAddressOfRow([](int) { return Text("http://reader:s3cret@127.0.0.1/book/0"); });
    AddBook(Gbk("书"), Gbk("一"));
    SeeFirst();
    table.SetCellText(0, BookTable::ChapterColumn, Gbk("二"));
    watch.OnCheckTimer();
    ASSERT_TRUE(test::WaitUntil([&] { return !test::Recorded(out).empty(); }, 10s));
    const std::vector<std::string> texts = test::Recorded(out);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[3], "http://127.0.0.1/book/0");
    EXPECT_EQ(texts[7], "http://127.0.0.1/book/0") << "the environment too";
    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].address, QStringLiteral("http://127.0.0.1/book/0"));
    const std::string feed = test::ReadAll(FeedPath());
    EXPECT_NE(feed.find("http://127.0.0.1/book/0"), std::string::npos);
    EXPECT_EQ(feed.find("s3cret"), std::string::npos);
    EXPECT_EQ(test::ReadAll(HistoryPath()).find("s3cret"), std::string::npos);
}

// Bounds a time (the command's limit): runs alone.
TEST_F(UpdateRecordTest, AHangingCommandIsEndedAtItsTimeLimitAndTheWatchGoesOn)
{
    const std::string pids = home.Path() + "/pids";
    SetCommand(test::HangingScript(home.Path(), pids));
    command.SetFinished([&](const CommandRun&, const CommandOutcome& outcome) {
        std::lock_guard lock(mutex);
        ends.emplace_back(std::chrono::steady_clock::now(), outcome);
    });
    AddBook(Gbk("甲"), Gbk("一"));
    AddBook(Gbk("乙"), Gbk("一"));
    SeeFirst();

    const auto start = std::chrono::steady_clock::now();
    table.SetCellText(0, BookTable::ChapterColumn, Gbk("二"));
    watch.OnCheckTimer();
    ASSERT_TRUE(test::WaitUntil([&] { return !test::Recorded(pids).empty(); }, 10s));
    int shell = 0;
    int child = 0;
    std::ifstream(pids) >> shell >> child;

    // The watch goes on while the program hangs: another book's change is found and recorded.
    table.SetCellText(1, BookTable::ChapterColumn, Gbk("二"));
    watch.OnCheckTimer();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "no tick waited for the program";
    EXPECT_EQ(prompt.asked.size(), 3u);
    EXPECT_EQ(History().size(), 2u);

    ASSERT_TRUE(test::WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !ends.empty();
        },
        60s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ends[0].first - start);
    std::printf("the hanging program was ended after %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_EQ(ends[0].second.ending, CommandOutcome::Ending::TimedOut);
    EXPECT_GE(took, kCommandLimit);
    EXPECT_LT(took, kCommandLimit + 10s);
    EXPECT_TRUE(test::WaitUntil([&] { return !test::Running(shell) && !test::Running(child); }, 5s))
        << "ended with what it started";
    // The second chapter's run comes after: it hangs too, and closing ends it.
}

} // namespace
} // namespace qw
