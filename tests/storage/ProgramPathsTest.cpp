/*
 * Checks how the program's name becomes folder paths. The first tests cut a base name out of a
 * file name and ask for the running program's own name. The fixture tests then build folders below
 * Documents in a temporary home, comparing the returned text and looking on disk for what was
 * created.
 */
#include "storage/ProgramPaths.h"

#include "GbkLiteral.h"
#include "TempHome.h"
#include "storage/NativePath.h"
#include "storage/ShellFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qw {
namespace {

using test::Gbk;

TEST(ExeBaseName, Table)
{
    struct Case
    {
        const char* name;
        Text fileName;
        bool keepExtension;
        Text expected;
    };
    // Only a dot after the last separator counts, and only the last such dot: "tool.new.exe" gives
    // "tool.new", while "C:\v1.2\tool" stays "tool".
    const Case cases[] = {
        {"plain", "tool.exe", false, "tool"},
        {"two dots", "tool.new.exe", false, "tool.new"},
        {"no dot", "tool", false, "tool"},
        {"keep extension", "tool.exe", true, "tool.exe"},
        {"directory is dropped", "C:\\apps\\tool.exe", false, "tool"},
        {"slash also separates", "/opt/apps/quillwatch", false, "quillwatch"},
        {"dotted directory does not count", "C:\\v1.2\\tool", false, "tool"},
        {"ends with a backslash", "C:\\apps\\", false, ""},
        {"blank after the dot means no extension", "my.app v2", false, "my.app v2"},
        {"trail byte 5C is no separator", Gbk("C:\\乗.exe"), false, Gbk("乗")},
        {"empty", "", false, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExeBaseName(row.fileName, row.keepExtension), row.expected);
    }
}

TEST(RunningProgramFileName, IsThisTestProgram)
{
    // Tied to the name of the test executable; renaming that target means changing this text.
    EXPECT_EQ(RunningProgramFileName(), "storage_tests");
}

class ProgramFolders : public testing::Test
{
protected:
    test::TempHome home;
    // Has no trailing backslash, which is why the expected suffixes begin with one.
    Text Documents() const { return ProgramPath(home.Path() + "/Documents"); }
};

TEST_F(ProgramFolders, KindTableAndCreation)
{
    struct Case
    {
        int kind;
        Text suffix;
    };
    // Kind 99 is not one of the listed kinds and gives the same folder as 0. The folder of kind 3
    // comes without a closing backslash.
    const Case cases[] = {
        {0, "\\vorlix\\soft\\tool\\"},  {1, "\\vorlix\\"},
        {2, "\\vorlix\\soft\\"},        {3, Gbk("\\vorlix\\soft\\临时缓存")},
        {99, "\\vorlix\\soft\\tool\\"},
    };
    // The rows share one home, and row 0 already makes the levels that kinds 1, 2 and 99 return,
    // so creation is really seen for kinds 0 and 3.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kind);
        const Text folder = ProgramFolder(row.kind, "tool.exe");
        EXPECT_EQ(folder, Documents() + row.suffix);
        EXPECT_TRUE(std::filesystem::is_directory(NativePath(folder)));
    }
}

TEST_F(ProgramFolders, DataFolderHasOneBackslashAtTheSeam)
{
    // Makes sure there is a seam to test: as this folder ends in a backslash, joining it to
    // "\vorlix" unchanged would give two.
    ASSERT_EQ(DocumentsFolder().back(), '\\');
    EXPECT_EQ(DataFolder(), Documents() + "\\vorlix\\soft\\Quillmark\\");
    EXPECT_FALSE(std::filesystem::exists(NativePath(DataFolder()))) << "deriving the path creates nothing";
}

} // namespace
} // namespace qw
