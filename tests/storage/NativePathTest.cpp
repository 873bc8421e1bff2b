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
        EXPECT_EQ(NativePath(row.program), row.native);
        EXPECT_EQ(ProgramPath(row.native), row.program);
    }
}

TEST(NativePath, CharactersGbkLacksBecomeQuestionMarks)
{
    EXPECT_EQ(ProgramPath("/home/\xF0\x9F\x98\x80/x"), "\\home\\?\\x");
}

} // namespace
} // namespace qw
