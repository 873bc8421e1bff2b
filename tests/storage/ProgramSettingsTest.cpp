/*
 * Writes and reads single settings in an INI file named after the running program, below Documents
 * in a temporary home. Each test gets a home of its own and so starts without a file. The checks
 * centre on when the caller's default comes back: for a missing, empty or unreadable setting.
 */
#include "storage/ProgramSettings.h"

#include "GbkLiteral.h"
#include "TempHome.h"
#include "storage/NativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::Gbk;

class Settings : public testing::Test
{
protected:
    test::TempHome home;
    const Text skinKey = Gbk("皮肤序号");
    // The last level is the test executable's own name, so it changes with that name.
    std::string Folder() const { return home.Path() + "/Documents/vorlix/soft/storage_tests"; }
};

TEST_F(Settings, FileIsNamedAfterTheProgram)
{
    EXPECT_EQ(SettingsFile(), ProgramPath(Folder() + "/storage_tests.ini"));
}

TEST_F(Settings, FreshAccountGivesTheDefaultAndMakesTheFolder)
{
    // Reading creates the folder but not the file.
    EXPECT_EQ(ReadProgramSetting(skinKey, "0"), "0");
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/storage_tests.ini"));
}

TEST_F(Settings, WriteThenRead)
{
    WriteProgramSetting(skinKey, "9");
    EXPECT_EQ(ReadProgramSetting(skinKey, "0"), "9");
    EXPECT_EQ(ReadProgramSetting(" \t" + skinKey, "0"), "9") << "leading blanks of the key are skipped";
    // A stored empty value cannot be told from a missing one when read.
    WriteProgramSetting(skinKey, "");
    EXPECT_EQ(ReadProgramSetting(skinKey, "0"), "0") << "an empty value gives the default";
    // A key of blanks alone has nothing left after skipping them, so the default comes back.
    EXPECT_EQ(ReadProgramSetting("  ", "d"), "d");
}

TEST_F(Settings, LongValuesAreCutAtTheBufferSize)
{
    WriteProgramSetting("long", Text(20000, 'x'));
    // Of the 20000 bytes written, 10239 come back, one less than 10240.
    EXPECT_EQ(ReadProgramSetting("long"), Text(10239, 'x'));
}

TEST_F(Settings, UnusableFilesGiveTheDefault)
{
    std::filesystem::create_directories(Folder());
    // The length is given because the text starts with a NUL, where a plain C string would end; 11
    // bytes reach up to the "=".
    std::ofstream(Folder() + "/storage_tests.ini", std::ios::binary) << std::string("\0\xFF[vorlix\n=\n", 11);
    EXPECT_EQ(ReadProgramSetting(skinKey, "0"), "0");
    // The file must go first, as a folder cannot be created under a name in use.
    std::filesystem::remove(Folder() + "/storage_tests.ini");
    std::filesystem::create_directory(Folder() + "/storage_tests.ini"); // a folder where the file should be
    EXPECT_EQ(ReadProgramSetting(skinKey, "0"), "0");
    // The write cannot take effect on a folder, so the next read still gives the default.
    WriteProgramSetting(skinKey, "5");
    EXPECT_EQ(ReadProgramSetting(skinKey, "0"), "0");
}

} // namespace
} // namespace qw
