/*
 * Exercises MakeDirectoryTree in two ways. The fixture tests work in a temporary home on the real
 * disk and look at what exists afterwards. The walk tests use a fake file system that records each
 * creation, which shows the order and spelling of the calls.
 */
#include "storage/DirectoryTree.h"

#include "FakeFileSystem.h"
#include "GbkLiteral.h"
#include "TempHome.h"
#include "storage/NativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::Gbk;

class DirectoryTree : public testing::Test
{
protected:
    test::TempHome home;
    // The relative part must begin with its own backslash, since it is appended as it stands.
    Text Under(const std::string& relative) const { return ProgramPath(home.Path()) + relative; }
};

TEST_F(DirectoryTree, CreatesThreeMissingLevels)
{
    // The path goes in as GBK with backslashes, and the folder must appear on disk under its UTF-8
    // name.
    EXPECT_TRUE(MakeDirectoryTree(Under(Gbk("\\一\\二\\三"))));
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/一/二/三"));
}

TEST_F(DirectoryTree, TrailingBackslashAndExistingLevels)
{
    std::filesystem::create_directories(home.Path() + "/a");
    EXPECT_TRUE(MakeDirectoryTree(Under("\\a\\b\\")));
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/a/b"));
    EXPECT_TRUE(MakeDirectoryTree(Under("\\a\\b\\"))) << "already there";
}

TEST_F(DirectoryTree, ParentIsAFile)
{
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // call.
    std::ofstream(home.Path() + "/file") << "x";
    EXPECT_FALSE(MakeDirectoryTree(Under("\\file\\sub\\deeper")));
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/file/sub"));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.Path() + "/file"));
}

TEST(DirectoryTreeWalk, CreatesOutermostFirstAndNeverTheDrive)
{
    test::FakeFileSystem files;
    EXPECT_TRUE(MakeDirectoryTree("C:\\a\\b\\", files));
    // The trailing backslash causes one more call, for "C:/a/b/"; "C:" is not asked for.
    EXPECT_EQ(files.createdDirectories, (std::vector<std::string>{"C:/a", "C:/a/b", "C:/a/b/"}));
}

TEST(DirectoryTreeWalk, TrailByteIsNoSeparator)
{
    test::FakeFileSystem files;
    // The second byte of 乗 in GBK is 5C, the code of a backslash; a split by bytes would cut the
    // character in two.
    MakeDirectoryTree(Gbk("\\x\\乗\\y"), files);
    EXPECT_EQ(files.createdDirectories, (std::vector<std::string>{"/x", "/x/乗", "/x/乗/y"}));
}

TEST(DirectoryTreeWalk, ShortPathsCreateNothing)
{
    // 文档 takes four bytes in GBK but is two characters, no longer than "ab", and is refused as
    // well.
    for (const Text& path : {Text("ab"), Text("\\a"), Text(""), Gbk("文档")}) {
        SCOPED_TRACE(path);
        test::FakeFileSystem files;
        EXPECT_FALSE(MakeDirectoryTree(path, files));
        EXPECT_TRUE(files.createdDirectories.empty());
    }
}

} // namespace
} // namespace qw
