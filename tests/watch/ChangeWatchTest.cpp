/*
 * Drives the watch that compares each row's chapter with the one stored under its title. A title
 * not stored yet is stored silently; a different chapter stops the timer, plays the tune and opens
 * a box, and only OK stores the new chapter. Each OnCheckTimer call is one tick, so a test fills
 * rows and store, queues the box's answers, ticks, and looks at what was asked, played, timed and
 * stored. The fixture works on files in a temporary home, while the ChangeWatchStore tests hand in
 * a file system that counts accesses or fails on demand.
 */
#include "watch/ChangeWatch.h"

#include "FakeFileSystem.h"
#include "ForwardingFileSystem.h"
#include "GbkLiteral.h"
#include "MemoryBookTable.h"
#include "PresetPrompt.h"
#include "RecordingTimer.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "resources/BuiltInTune.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"

#include "FileBytes.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

namespace qw {
namespace {

using test::Gbk;

// The store holds GBK bytes, so the section's name is converted as well. It must be the very name
// the watch uses, or Stored would find nothing.
const Text kSection = Gbk("对比更新");

class ChangeWatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The watch does not create this folder, as BadStores checks; without it no tick could
        // store anything.
        std::filesystem::create_directories(Folder());
        table.countsRevisions = true; // as the window's list: a tick may find nothing changed
    }

    std::string Folder() const { return home.Path() + "/Documents/vorlix/soft/Quillmark"; }
    std::string StorePath() const { return Folder() + "/Quillmark.ini"; }
    std::string TunePath() const { return Folder() + "/提示音乐.mp3"; }
    static std::string Bytes(const std::string& path) { return test::ReadAll(path); }
    // Column 1 is the title, which is the key in the store, and column 2 is the chapter compared
    // with the value found there.
    void AddBook(const Text& title, const Text& chapter)
    {
        const int row = table.AppendRow();
        table.SetCellText(row, 0, std::to_string(row + 1));
        table.SetCellText(row, 1, title);
        table.SetCellText(row, 2, chapter);
    }
    // Opens the store by its path each time instead of asking the watch, so the tests see what has
    // been written. A title without an entry gives nullopt, which is not the same as an empty
    // chapter.
    std::optional<Text> Stored(const Text& title) const { return ProfileFile(StorePath()).Read(kSection, title); }
    void Store(const Text& title, const Text& chapter) const
    {
        ProfileFile(StorePath()).Write(kSection, title, chapter);
    }
    Text AlertText(const Text& title) const { return Gbk("您的小说:") + title + Gbk("已更新,请确认并关闭音乐"); }

    // The home comes first so that the paths lead into the temporary folder before anything else
    // is made, and the watch comes last because it is built from the members above it.
    test::TempHome home;
    test::MemoryBookTable table;
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    ChangeWatch watch{table, timer, prompt, player};
};

TEST_F(ChangeWatchTest, FirstRunStoresEveryTitleSilently)
{
    AddBook(Gbk("斗破苍穹"), Gbk("第一章 开端"));
    // Blanks at both ends and an equals sign are what an ini file easily loses. They have to
    // survive, because a trimmed value would no longer equal the row's chapter at the next tick.
    AddBook(" padded title ", " chapter = 2 ");
    watch.OnCheckTimer();
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_TRUE(player.calls.empty());
    EXPECT_TRUE(timer.periods.empty()) << "rows without a change leave the timer alone";
    EXPECT_EQ(Stored(Gbk("斗破苍穹")), Gbk("第一章 开端"));
    EXPECT_EQ(Stored(" padded title "), " chapter = 2 ");
    watch.OnCheckTimer();
    EXPECT_TRUE(prompt.asked.empty()) << "nothing changed since";
}

TEST_F(ChangeWatchTest, ChangeAlertsAndOkConfirmsForGood)
{
    Store(Gbk("凡人"), Gbk("第九章"));
    AddBook(Gbk("凡人"), Gbk("第十章"));
    std::vector<std::string> order;
    // This runs in the middle of the tick, which is the one moment when the stopped timer and the
    // playing tune can be seen together.
    prompt.whileOpen = [&] {
        order.push_back("box");
        EXPECT_EQ(timer.Period(), 0) << "the timer stands still while the box is open";
        // Guards the call of back() below. It leaves just this lambda, not the whole test.
        ASSERT_FALSE(player.calls.empty());
        EXPECT_EQ(player.calls.back().playCount, 1) << "the tune plays while the box is open";
    };
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();

    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, AlertText(Gbk("凡人")));
    EXPECT_EQ(prompt.asked[0].style, Prompt::kStyleOkCancel);
    EXPECT_EQ(prompt.asked[0].title, Gbk("更新提示"));
    EXPECT_EQ(prompt.asked[0].timeoutMs, 40000);
    ASSERT_EQ(player.calls.size(), 2u);
    EXPECT_EQ(player.calls[0].path, TunePath());
    EXPECT_EQ(player.calls[1].playCount, 0) << "OK stops the tune";
    // A period of 0 is the stopped timer; 5000 starts it again once the box has been answered.
    EXPECT_EQ(timer.periods, (std::vector<int>{0, 5000}));
    EXPECT_EQ(Stored(Gbk("凡人")), Gbk("第十章"));
    EXPECT_EQ(Bytes(TunePath()), std::string(BuiltInTune())) << "the tune is written for the first alert";

    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 1u) << "no further box for that book";
}

TEST_F(ChangeWatchTest, ATickAfterOneThatFoundNothingLooksOnlyAtTheStoresStamp)
{
    AddBook("A", "1");
    AddBook("B", "1");
    watch.OnCheckTimer(); // first sights, written
    watch.OnCheckTimer(); // nothing found: settled
    // It takes two ticks to get here: the first writes the store and so moves its stamp, and the
    // second looks again and finds nothing. Only then may a tick stop without reading a cell.
    table.cellReads = 0;
    watch.OnCheckTimer();
    EXPECT_EQ(table.cellReads, 0) << "nothing changed since a tick that found nothing";

    struct Case
    {
        const char* name;
        std::function<void()> change;
        Text alertFor;
    };
    // The cases share one table and one store. The first ends with chapter 2 confirmed for B,
    // which the end of the test counts on; the second changes nothing in the table, so only the
    // store's stamp can give it away.
    const Case cases[] = {
        {"a row's chapter", [&] { table.SetCellText(1, 2, "2"); }, "B"},
        {"the store, changed by another copy of the program", [&] { Store("A", "0"); }, "A"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        watch.OnCheckTimer();
        prompt.asked.clear();
        row.change();
        // One answer for each box: the change is turned down in two ticks running before the third
        // one confirms it.
        prompt.answers = {Prompt::kCancel, Prompt::kCancel};
        watch.OnCheckTimer();
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].text, AlertText(row.alertFor));
        watch.OnCheckTimer();
        EXPECT_EQ(prompt.asked.size(), 2u) << "an unconfirmed change alerts on every tick, nothing else changing";
        prompt.answers = {Prompt::kOk};
        watch.OnCheckTimer();
        watch.OnCheckTimer(); // the confirmed chapter is on disk: the store's stamp moved
        table.cellReads = 0;
        watch.OnCheckTimer();
        EXPECT_EQ(table.cellReads, 0) << "confirmed, and settled again";
    }

    // A missing store counts as a changed one, so the settled watch reads the rows again and
    // stores the chapters they hold now.
    std::filesystem::remove(StorePath()); // the reader deletes the store
    watch.OnCheckTimer();
    EXPECT_EQ(Stored("A"), "1") << "every book is a first sight again";
    EXPECT_EQ(Stored("B"), "2");
}

TEST_F(ChangeWatchTest, AMovedDocumentsFolderIsFollowedWithinAMinute)
{
    AddBook("A", "1");
    watch.OnCheckTimer();
    ASSERT_EQ(Stored("A"), "1");
    // The desktop's Documents folder moves: the store then lives under the new one.
    std::filesystem::create_directories(home.Path() + "/.config");
    // The desktop keeps the place of the Documents folder in this file. $HOME is written as it
    // stands and has to be expanded by whoever reads it.
    std::ofstream(home.Path() + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs2\"\n";
    const std::string moved = home.Path() + "/Docs2/vorlix/soft/Quillmark/Quillmark.ini";
    // The new folder has to exist already, since the watch makes none for its store.
    std::filesystem::create_directories(std::filesystem::path(moved).parent_path());
    table.SetCellText(0, 2, "2"); // something to do, so no tick stops early
    int ticks = 0;
    // While the watch still uses the old path, the row differs from the store there and alerts.
    // Once it follows the move, the title is new to the empty store, and storing it creates the
    // file this loop waits for. The limit of 20 ends the loop if that never happens.
    while (!std::filesystem::exists(moved) && ticks < 20) {
        watch.OnCheckTimer();
        ++ticks;
    }
    EXPECT_TRUE(std::filesystem::exists(moved));
    // With 5 s between ticks, twelve of them make 60 s.
    EXPECT_LE(ticks, 12) << "a minute of ticks at most";
    EXPECT_EQ(Stored("A"), "1") << "the old store is left as it was";
}

TEST_F(ChangeWatchTest, AnythingButOkAlertsAgain)
{
    // A cancelled box, one that ran out of time and one that could not be shown all count as not
    // confirmed. Each pass restores the same starting point, so the answers cannot affect one
    // another.
    for (const int answer : {Prompt::kCancel, Prompt::kTimedOut, Prompt::kNotShown}) {
        SCOPED_TRACE(answer);
        Store("T", "old");
        table.DeleteAllRows();
        AddBook("T", "new");
        prompt.asked.clear();
        player.calls.clear();
        timer.periods.clear();
        prompt.answers = {answer, answer};
        watch.OnCheckTimer();
        watch.OnCheckTimer();
        EXPECT_EQ(prompt.asked.size(), 2u);
        EXPECT_EQ(Stored("T"), "old");
        // One call for each tick, both of them starting the tune; a stop would show as a further
        // call with a playCount of 0.
        ASSERT_EQ(player.calls.size(), 2u);
        EXPECT_EQ(player.calls[1].playCount, 1) << "the tune starts over, never stopped";
        EXPECT_EQ(timer.periods, (std::vector<int>{0, 5000, 0, 5000}));
    }
}

TEST_F(ChangeWatchTest, RowsThatMustNeverAlert)
{
    Store("failed check", Gbk("第五章"));
    AddBook("", "some chapter"); // no title: no key of its own
    AddBook("failed check", ""); // the page check found nothing
    AddBook("also failed", "");
    // With OK waiting, a box opened by mistake would also overwrite the store, so the checks below
    // would catch it twice.
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    watch.OnCheckTimer();
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(Stored("failed check"), Gbk("第五章")) << "a confirmed chapter is never overwritten by nothing";
    // Storing the empty chapter would turn the first real one into a change and alert for it; with
    // no entry it will be a silent first sight.
    EXPECT_EQ(Stored("also failed"), std::nullopt);
    EXPECT_EQ(Stored(""), std::nullopt);
}

TEST_F(ChangeWatchTest, OnlyTheFirstRowOfATitleIsCompared)
{
    // A later row of a title (ASCII case aside) is a duplicate the watch does not read: were
    // it compared, two rows with two chapters would alert in turn every tick.
    struct Case
    {
        const char* name;
        // Without a value the store has no entry for the title, so the row is a first sight.
        std::optional<Text> stored;
        std::vector<std::pair<Text, Text>> rows;
        std::vector<Text> alerts; ///< over two ticks, every box answered OK
        Text storedAfter;
    };
    // In the first case c0 against c1 opens one box, OK stores c1, and the second tick finds T
    // unchanged. The row "t" with c2 leaves no trace in either tick.
    const Case cases[] = {
        {"a changed first row alerts once", Text("c0"), {{"T", "c1"}, {"t", "c2"}}, {"T"}, "c1"},
        {"an unchanged first row keeps a later one quiet", Text("c1"), {{"T", "c1"}, {"t", "c2"}}, {}, "c1"},
        {"a first sight comes from the first row", std::nullopt, {{"Twice", "one"}, {"twice", "two"}}, {}, "one"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(StorePath());
        table.DeleteAllRows();
        prompt.asked.clear();
        if (row.stored)
            Store(row.rows.front().first, *row.stored);
        for (const auto& [title, chapter] : row.rows)
            AddBook(title, chapter);
        // More answers than boxes expected: if the later row were compared too, it would be
        // confirmed and show up both in the alerts and in the stored chapter.
        prompt.answers = {Prompt::kOk, Prompt::kOk, Prompt::kOk};
        watch.OnCheckTimer();
        watch.OnCheckTimer();
        std::vector<Text> alerts;
        for (const auto& asked : prompt.asked)
            alerts.push_back(asked.text);
        std::vector<Text> expected;
        for (const Text& title : row.alerts)
            expected.push_back(AlertText(title));
        EXPECT_EQ(alerts, expected);
        EXPECT_EQ(Stored(row.rows.front().first), row.storedAfter);
    }
}

TEST_F(ChangeWatchTest, TheTuneIsWrittenOnceAndNeverReplaced)
{
    // Any file at this path counts as the tune; its content is not looked at.
    std::ofstream(TunePath(), std::ios::binary) << "not an mp3 at all";
    Store("T", "old");
    AddBook("T", "new");
    watch.OnCheckTimer();
    EXPECT_EQ(Bytes(TunePath()), "not an mp3 at all");
    EXPECT_EQ(player.calls.at(0).path, TunePath()) << "the reader's file is played as it is";

    std::filesystem::remove(TunePath());
    // The first box was not answered with OK, so the chapter still differs and this tick alerts
    // again, which is when the missing tune is noticed.
    watch.OnCheckTimer();
    EXPECT_EQ(Bytes(TunePath()), std::string(BuiltInTune())) << "a deleted tune comes back at the next change";
}

TEST_F(ChangeWatchTest, BadStores)
{
    AddBook("T", "chapter");
    {
        SCOPED_TRACE("corrupt store");
        std::string junk(8192, '\0');
        // 131 is odd, so i * 131 runs through all 256 byte values before repeating, NUL and line
        // ends among them. The junk holds 32 such runs and is the same each time the test is run.
        for (std::size_t i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<char>(i * 131);
        // A proper section follows the junk, and its entry equals the row. No box therefore means
        // that the entry was found; no file has to be repaired for that.
        std::ofstream(StorePath(), std::ios::binary) << junk << "\r\n[" << kSection << "]\r\nT=chapter\r\n";
        watch.OnCheckTimer();
        EXPECT_TRUE(prompt.asked.empty());
    }
    {
        SCOPED_TRACE("10 MB value");
        // 10 << 20 is 10,485,760 bytes. The value differs from the row, so it alerts like any
        // other, and OK replaces it with the short chapter.
        Store("T", Text(10 << 20, 'x'));
        prompt.answers = {Prompt::kOk};
        watch.OnCheckTimer();
        EXPECT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(Stored("T"), "chapter");
    }
    {
        SCOPED_TRACE("data folder vanished");
        // With the folder gone neither tick can store the title, so it is a first sight both
        // times, and the folder is not brought back.
        std::filesystem::remove_all(Folder());
        prompt.asked.clear();
        watch.OnCheckTimer();
        watch.OnCheckTimer();
        EXPECT_TRUE(prompt.asked.empty()) << "nothing stored, nothing to compare";
        EXPECT_FALSE(std::filesystem::exists(Folder()));
    }
}

TEST_F(ChangeWatchTest, LongTitles)
{
    // A key of 102,400 characters. Cut short anywhere, it would miss its entry and pass as a first
    // sight without a box.
    const Text title(100 * 1024, 'a');
    Store(title, "one");
    AddBook(title, "two");
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, AlertText(title));
    EXPECT_EQ(Stored(title), "two");
}

TEST_F(ChangeWatchTest, ReadsFollowTheFileOnDisk)
{
    AddBook("T", "new");
    Store("T", "new");
    watch.OnCheckTimer();
    EXPECT_TRUE(prompt.asked.empty());
    Store("T", "edited elsewhere"); // another copy of the program confirmed something else
    // The row is the same as before, so this box can come only from reading the store again.
    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 1u);
}

TEST(ChangeWatchStore, ATickParsesAnUnchangedStoreOnce)
{
    // Counts whole-file reads behind the store.
    class CountingFiles final : public test::ForwardingFileSystem
    {
    public:
        // The base is constructed before inner, so at this point its constructor may do no more
        // than keep the reference.
        CountingFiles() : ForwardingFileSystem(inner) {}
        test::FakeFileSystem inner;
        mutable int reads = 0;
        ReadResult ReadFile(const std::string& p) const override
        {
            ++reads;
            return ForwardingFileSystem::ReadFile(p);
        }
    } files;

    test::TempHome home;
    test::MemoryBookTable table;
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    ChangeWatch watch(table, timer, prompt, player, files);
    std::string content = "[" + kSection + "]\r\n";
    // Every stored chapter equals its row, so nothing is written and nothing alerts. Reading the
    // file once for each book would show as 1000 reads instead of one.
    for (int i = 0; i < 1000; ++i) {
        const int row = table.AppendRow();
        table.SetCellText(row, 1, "book" + std::to_string(i));
        table.SetCellText(row, 2, "chapter" + std::to_string(i));
        content.append("book").append(std::to_string(i)).append("=chapter").append(std::to_string(i)).append("\r\n");
    }
    // The key has to be the native path, since that is the form in which the watch asks for the
    // file.
    files.inner.files[NativePath(ChangeWatch::ComparisonStorePath())] = content;
    watch.OnCheckTimer();
    EXPECT_EQ(files.reads, 1);
    watch.OnCheckTimer();
    EXPECT_EQ(files.reads, 1) << "unchanged on disk: not read again";
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(ChangeWatchStore, ATickStoresItsFirstSightsInOneReplaceAndAllBeforeABoxOpens)
{
    // Counts replaces of the store, and what was on disk when the box opened.
    class CountingFiles final : public test::ForwardingFileSystem
    {
    public:
        CountingFiles() : ForwardingFileSystem(inner) {}
        test::FakeFileSystem inner;
        int replaces = 0;
        bool ReplaceFile(const std::string& p, std::string_view bytes) override
        {
            // Only the store is counted; the tune is a file of its own, and writing it must not
            // add to the number.
            replaces += p.ends_with("Quillmark.ini") ? 1 : 0;
            return ForwardingFileSystem::ReplaceFile(p, bytes);
        }
    } files;

    test::TempHome home;
    test::MemoryBookTable table;
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    ChangeWatch watch(table, timer, prompt, player, files);
    const std::string store = NativePath(ChangeWatch::ComparisonStorePath());
    // No row has this title in the first tick. Its entry must survive the replace, which rewrites
    // the whole file.
    files.inner.files[store] = "[" + kSection + "]\r\nchanged=old\r\n";
    auto add = [&](const Text& title, const Text& chapter) {
        const int row = table.AppendRow();
        table.SetCellText(row, 1, title);
        table.SetCellText(row, 2, chapter);
    };
    for (int i = 0; i < 50; ++i)
        add("new" + std::to_string(i), "c" + std::to_string(i));
    watch.OnCheckTimer();
    EXPECT_EQ(files.replaces, 1) << "one replace for the whole tick";
    EXPECT_TRUE(prompt.asked.empty());
    const ProfileFile written(store, files);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(written.Read(kSection, "new" + std::to_string(i)), "c" + std::to_string(i));
    EXPECT_EQ(written.Read(kSection, "changed"), "old");

    // A change after more first sights: they are on disk before the box opens.
    add("late", "l");
    // The row that alerts stands between two first sights, so both the one before it and the one
    // after it are put to the test.
    add("changed", "new");
    add("later", "m");
    files.replaces = 0;
    std::optional<Text> lateWhileOpen;
    // The value is taken while the box is open. Read after the tick, it would be there even if it
    // had been written after the answer.
    prompt.whileOpen = [&] { lateWhileOpen = ProfileFile(store, files.inner).Read(kSection, "late"); };
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(lateWhileOpen, "l");
    EXPECT_EQ(ProfileFile(store, files).Read(kSection, "later"), "m");
}

// Seconds of MPEG audio in an MP3 file, counted frame by frame after an ID3v2 tag.
double Mp3Seconds(std::string_view mp3)
{
    std::size_t at = 0;
    if (mp3.size() >= 10 && mp3.starts_with("ID3")) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(mp3[i])); };
        // The tag's size is four groups of seven bits and leaves out the ten bytes of the tag's
        // header. Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the first frame would start at 267.
        at = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
    }
    // Bit rates in kbit/s for Layer III, by the index in the frame header. Indexes 0 and 15 are
    // turned away before the lookup, so 1 to 14 are used.
    static constexpr int kMpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kSampleRates[] = {44100, 48000, 32000};
    double seconds = 0;
    // Four bytes must be left for a frame header. A last frame is counted by its header, even if
    // its data is cut short.
    while (at + 4 <= mp3.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(mp3.data() + at);
        // A frame begins with eleven set bits, and the layer field holds 1 for Layer III.
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
            break;                           // not a Layer III frame: the end, or a closing tag
        const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int rateIndex = h[2] >> 4, sampleIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
        if (version == 1 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3)
            break;
        const int kbps = version == 3 ? kMpeg1Rates[rateIndex] : kMpeg2Rates[rateIndex];
        // MPEG-2 halves the MPEG-1 sample rates and MPEG-2.5 quarters them: 44100, 22050, 11025.
        const int sampleRate = kSampleRates[sampleIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        const int samples = version == 3 ? 1152 : 576;
        // The frame's length in bytes, header included. MPEG-1 at 128 kbit/s and 44100 Hz gives
        // 144 * 128 * 1000 / 44100 = 417 in whole numbers, or 418 with the padding byte.
        at += static_cast<std::size_t>(samples / 8 * kbps * 1000 / sampleRate + padding);
        seconds += static_cast<double>(samples) / sampleRate;
    }
    return seconds;
}

TEST(BuiltInTune, SoundsThroughTheWholeBox)
{
    const double seconds = Mp3Seconds(BuiltInTune());
    std::cout << "[ tune ] " << seconds << " s, " << BuiltInTune().size() << " bytes\n";
    // 40 s of box and 5 s until the next tick make 45 s, after which a new alert starts the tune
    // over, so a minute leaves room to spare.
    EXPECT_GE(seconds, 60.0) << "the box waits 40 s and a cancelled alert comes back 5 s later";
    EXPECT_LE(BuiltInTune().size(), 1u << 20) << "kept small";
}

TEST(ChangeWatchStore, AFailedWriteHidesNoOtherChange)
{
    test::FakeFileSystem files;
    test::TempHome home;
    test::MemoryBookTable table;
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    ChangeWatch watch(table, timer, prompt, player, files);
    // A book seen for the first time comes before a book whose chapter changed.
    for (const auto& [title, chapter] : {std::pair{Text("new"), Text("one")}, {Text("changed"), Text("two")}}) {
        const int row = table.AppendRow();
        table.SetCellText(row, 1, title);
        table.SetCellText(row, 2, chapter);
    }
    const std::string path = NativePath(ChangeWatch::ComparisonStorePath());
    files.files[path] = "[" + kSection + "]\r\nchanged=one\r\n";

    files.failReplace = true; // a full disk or a read-only folder
    // Turned down both times, the change must alert in each tick, whether or not the write of the
    // other book succeeds.
    prompt.answers = {Prompt::kCancel};
    watch.OnCheckTimer();
    ASSERT_EQ(prompt.asked.size(), 1u) << "the failed first sight hid the changed book";
    EXPECT_EQ(files.files[path], "[" + kSection + "]\r\nchanged=one\r\n");

    files.failReplace = false;
    prompt.answers = {Prompt::kCancel};
    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 2u) << "the change alerts until it is confirmed";
    // The failed write leaves no mark in the watch that the new book was dealt with, so the second
    // tick stores it as if seen for the first time.
    const ProfileFile stored(path, files);
    EXPECT_EQ(stored.Read(kSection, "new"), "one") << "the first sight is tried again";
    EXPECT_EQ(stored.Read(kSection, "changed"), "one") << "an unconfirmed change is never stored";
}

// A book moved over from another reader starts with that reader's chapter as confirmed: its
// first read here confirms it silently when only blanks differ, and alerts when it is another.
TEST_F(ChangeWatchTest, AnImportedChapterIsConfirmedByAFirstReadThatDiffersOnlyInBlanks)
{
    struct Row
    {
        const char* name;
        Text imported;
        Text read;
        bool alerts;
        Text storedAfter; ///< with OK answered when it alerts
    };
    const Row rows[] = {
        {"the same", Gbk("第310章 归来"), Gbk("第310章 归来"), false, Gbk("第310章 归来")},
        {"ASCII blanks", Gbk("第310章 归来"), Gbk("第310章  归来 "), false, Gbk("第310章  归来 ")},
        {"a full-width blank", Gbk("第310章 归来"), Gbk("第310章　归来"), false, Gbk("第310章　归来")},
        {"none at all", Gbk("第 310 章 归来"), Gbk("第310章归来"), false, Gbk("第310章归来")},
        {"another chapter", Gbk("第310章 归来"), Gbk("第311章 远行"), true, Gbk("第311章 远行")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        table.DeleteAllRows();
        // Removing the store clears what the row before imported and confirmed.
        std::filesystem::remove(StorePath());
        prompt.asked.clear();
        prompt.answers = {Prompt::kOk};
        const std::vector<ProfileEntry> imported = {{"book", row.imported}};
        ASSERT_TRUE(ChangeWatch::WriteImportedChapters(imported));
        // An empty chapter is a check that found nothing. This tick must not use up the leniency
        // meant for the first real read.
        AddBook("book", "");
        watch.OnCheckTimer();
        EXPECT_TRUE(prompt.asked.empty()) << "nothing read yet";
        table.SetCellText(0, 2, row.read);
        watch.OnCheckTimer();
        EXPECT_EQ(prompt.asked.size(), row.alerts ? 1u : 0u);
        // When just the blanks differ, the site's spelling replaces the imported one, so that
        // later ticks compare against what the site really sends.
        EXPECT_EQ(Stored("book"), row.storedAfter);
        // Only the first read is forgiven its blanks: the site changing them later is a change.
        prompt.asked.clear();
        prompt.answers = {Prompt::kCancel};
        // One more blank at the end is enough. Were blanks still forgiven, no box would open here.
        table.SetCellText(0, 2, row.storedAfter + " ");
        watch.OnCheckTimer();
        EXPECT_EQ(prompt.asked.size(), 1u);
    }
}

} // namespace
} // namespace qw
