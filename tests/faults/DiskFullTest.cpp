// A data folder on a small file system that fills up. A write that does not fit fails as
// a whole: the old comparison store stays byte for byte, no half file or temporary file is
// left, and the watch asks again rather than count an unsaved confirmation as saved.
#include "FaultFiles.h"
#include "GbkLiteral.h"
#include "MemoryBookTable.h"
#include "PresetPrompt.h"
#include "RecordingTimer.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "storage/ProfileFile.h"
#include "storage/ProgramSettings.h"
#include "watch/ChangeWatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>

namespace qw {
namespace {

namespace fs = std::filesystem;
using test::Gbk;
using test::ReadAll;
using test::TemporaryFilesIn;

const Text kSection = Gbk("对比更新");

// A tmpfs of a few pages mounted over a folder for as long as the object lives.
class SmallFileSystem
{
public:
    SmallFileSystem(const std::string& folder, const char* size) : m_folder(folder)
    {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!m_mounted)
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }

    /// Takes every free byte; true when the disk then reports itself full.
    bool Fill()
    {
        std::ofstream filler(m_folder + "/filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'x');
        for (int i = 0; i < 100000 && filler.write(block.data(), block.size()) && filler.flush(); ++i) {
        }
        filler.close();
        // The last pieces a block did not fit in.
        std::ofstream tail(m_folder + "/filler-tail", std::ios::binary);
        while (tail.put('x') && tail.flush()) {
        }
        std::ofstream probe(m_folder + "/probe", std::ios::binary);
        const bool full = !(probe.put('x') && probe.flush());
        probe.close();
        fs::remove(m_folder + "/probe");
        return full;
    }
    void Free()
    {
        fs::remove(m_folder + "/filler");
        fs::remove(m_folder + "/filler-tail");
    }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_error;
};

class FullDisk : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(disk.Mounted()) << "mounting a tmpfs failed: " << disk.Error(); }

    test::TempHome home;
    const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
    const std::string store = folder + "/Quillmark.ini";
    SmallFileSystem disk{folder, "64k"};
};

TEST_F(FullDisk, AWriteThatDoesNotFitLeavesTheOldStore)
{
    ProfileFile profile(store);
    for (int book = 0; book < 20; ++book)
        ASSERT_TRUE(profile.Write(kSection, Gbk("书") + std::to_string(book), Gbk("第一章")));
    const std::string before = ReadAll(store);
    ASSERT_TRUE(disk.Fill());

    // A new key, a changed value and a value far larger than the file: none fits.
    const struct
    {
        const char* name;
        Text key;
        Text value;
    } writes[] = {
        {"new key", Gbk("新书"), Gbk("第一章")},
        {"changed value", Gbk("书3"), Gbk("第二章")},
        {"huge value", Gbk("书4"), Text(200000, 'v')},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        EXPECT_FALSE(ProfileFile(store).Write(kSection, write.key, write.value)) << "a failed write reported as done";
        EXPECT_EQ(ReadAll(store), before);
        EXPECT_EQ(TemporaryFilesIn(folder), 0) << "a half-written temporary file was left";
    }
    EXPECT_EQ(ProfileFile(store).Read(kSection, Gbk("书3")), Gbk("第一章"));

    disk.Free();
    EXPECT_TRUE(ProfileFile(store).Write(kSection, Gbk("书3"), Gbk("第二章")));
    EXPECT_EQ(ProfileFile(store).Read(kSection, Gbk("书3")), Gbk("第二章"));
    EXPECT_EQ(ProfileFile(store).Read(kSection, Gbk("书19")), Gbk("第一章"));
}

TEST_F(FullDisk, TheWatchAsksAgainUntilAConfirmationIsSaved)
{
    ASSERT_TRUE(ProfileFile(store).Write(kSection, Gbk("斗破苍穹"), Gbk("第一章")));
    test::MemoryBookTable table;
    for (const auto& [title, chapter] :
         {std::pair{Gbk("凡人修仙传"), Gbk("第九章")}, {Gbk("斗破苍穹"), Gbk("第二章")}}) {
        const int row = table.AppendRow();
        table.SetCellText(row, BookTable::TitleColumn, title);
        table.SetCellText(row, BookTable::ChapterColumn, chapter);
    }
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    // The new book comes first: its failed first sight must not hide the changed one.
    ChangeWatch watch(table, timer, prompt, player);
    const std::string before = ReadAll(store);
    ASSERT_TRUE(disk.Fill());

    prompt.answers = {Prompt::kOk, Prompt::kOk};
    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(ReadAll(store), before) << "nothing fits, so nothing changed";
    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 2u) << "the confirmation was not saved, so the reader is asked again";
    EXPECT_EQ(timer.Period(), ChangeWatch::CheckPeriodMs()) << "the timer runs again after each box";

    disk.Free();
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 3u);
    const ProfileFile saved(store);
    EXPECT_EQ(saved.Read(kSection, Gbk("斗破苍穹")), Gbk("第二章"));
    EXPECT_EQ(saved.Read(kSection, Gbk("凡人修仙传")), Gbk("第九章")) << "the first sight is stored once there is room";
    watch.OnCheckTimer();
    EXPECT_EQ(prompt.asked.size(), 3u);
}

} // namespace
} // namespace qw
