/*
 * Converts paths between the program's form, GBK with backslashes, and the native form, UTF-8 with
 * slashes, and checks that nothing is lost either way.
 */
#include "storage/NativePath.h"

#include "GbkLiteral.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using test::Gbk;

TEST(NativePath, Table)
{
    struct Case
    {
        const char* name;
        Text program;
        std::string native;
    };
    const Case cases[] = {
        {"separators become slashes", "\\home\\u\\a.txt", "/home/u/a.txt"},
        {"chinese becomes utf-8", Gbk("\\文档\\小说配置.txt"), "/文档/小说配置.txt"},
        {"backslash trail byte stays in its character", Gbk("\\乗\\x"), "/乗/x"},
        {"empty", "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row is checked in both directions, so a new row must be reversible.
        EXPECT_EQ(NativePath(row.program), row.native);
        EXPECT_EQ(ProgramPath(row.native), row.program);
    }
}

TEST(NativePath, CharactersGbkLacksComeBackAsTheyWere)
{
    // Both characters become four-byte sequences in the program's form; a replacement mark could
    // not be turned back.
    const std::string native = "/home/\xF0\x9F\x98\x80\xE3\x83\xBB/x";
    EXPECT_EQ(ProgramPath(native), "\\home\\\x94\x39\xFC\x36\x81\x39\xA7\x39\\x");
    EXPECT_EQ(NativePath(ProgramPath(native)), native);
}

} // namespace
} // namespace qw
