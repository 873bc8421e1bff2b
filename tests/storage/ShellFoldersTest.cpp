/*
 * Checks which program paths the special folder lookups give and how JoinPath puts two pieces
 * together. Each fixture test gets a fresh temporary home before its lookup runs, so the answers
 * depend on that home and not on the user's. Expected paths are built from the same home through
 * ProgramPath, while the JoinPath table works on fixed strings.
 */
#include "storage/ShellFolders.h"

#include "GbkLiteral.h"
#include "TempHome.h"
#include "storage/NativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::Gbk;

class ShellFolders : public testing::Test
{
protected:
    test::TempHome home;
    Text Under(const std::string& relative) const { return ProgramPath(home.Path() + "/" + relative); }
};

TEST_F(ShellFolders, DocumentsFolderEndsWithOneBackslash)
{
    EXPECT_EQ(DocumentsFolder(), Under("Documents\\"));
}

TEST_F(ShellFolders, KindsOutOfRangeGiveTheDesktop)
{
    const Text desktop = Under("Desktop\\");
    // 3 lies between kinds that KindTable maps, so a gap falls back to the desktop just as 14 and
    // -1 do.
    for (int kind : {0, 14, -1, 3}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(SpecialFolderPath(kind), desktop);
    }
    EXPECT_EQ(SpecialFolderPath(), desktop);
}

TEST_F(ShellFolders, KindTable)
{
    struct Case
    {
        int kind;
        const char* relative;
    };
    const Case cases[] = {
        {1, "Documents\\"},
        {8, ".local\\share\\"},
        {9, ".local\\share\\quillwatch\\windows\\"},
        {10, ".local\\share\\quillwatch\\system\\"},
        {11, "tmp\\"},
        {12, ".cache\\"},
        {7, ".config\\autostart\\"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(SpecialFolderPath(row.kind), Under(row.relative));
    }
    EXPECT_EQ(SystemFolderPath(), SpecialFolderPath(10));
}

TEST_F(ShellFolders, UnknownCsidlGivesEmpty)
{
    // A number passed as the second argument gets no desktop fallback: an unknown one yields an
    // empty text.
    EXPECT_EQ(SpecialFolderPath(std::nullopt, 0x7777), "");
}

TEST_F(ShellFolders, UserDirsFileMovesDocuments)
{
    std::filesystem::create_directories(home.Path() + "/.config");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // lookup reads it.
    std::ofstream(home.Path() + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
    EXPECT_EQ(DocumentsFolder(), ProgramPath(home.Path()) + Gbk("\\文档\\"));
}

TEST(JoinPath, Table)
{
    struct Case
    {
        const char* name;
        Text folder;
        Text suffix;
        Text expected;
    };
    // 乗 is 81 5C in GBK: a join that looked at the last byte alone would take it for a backslash
    // and lose the separator.
    const Case cases[] = {
        {"folder with trailing backslash", "C:\\Docs\\", "\\vorlix\\", "C:\\Docs\\vorlix\\"},
        {"folder without trailing backslash", "C:\\Docs", "\\vorlix\\", "C:\\Docs\\vorlix\\"},
        {"empty folder starts at the root", "", "\\vorlix\\", "\\vorlix\\"},
        {"trail byte 5C is not a backslash", Gbk("C:\\乗"), "\\x", Gbk("C:\\乗\\x")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JoinPath(row.folder, row.suffix), row.expected);
    }
}

} // namespace
} // namespace qw
