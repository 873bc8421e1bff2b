#include "text/Utf8OrGbk.h"

#include "GbkLiteral.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using test::Gbk;

TEST(Utf8OrGbk, ShortTitles)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool utf8;
    };
    const Case cases[] = {
        // GBK texts that happen to be well-formed UTF-8 as well.
        {"GBK 小说 reads as Cyrillic and a modifier", Gbk("小说"), false},
        {"GBK 小说配置", Gbk("小说配置"), false},
        {"GBK 官居一品 with an address", Gbk("官居一品--https://h/info/1"), false},
        {"GBK 茅 reads as Latin é", Gbk("茅台"), false},
        {"GBK 录 reads as ¼", Gbk("录"), false},
        // UTF-8 titles, some of which are well-formed GBK as well.
        {"UTF-8 小说, also pairs of GBK", "小说", true},
        {"UTF-8 小阁老 with an address", "小阁老--https://h/info/1016855477", true},
        {"UTF-8 with full-width and CJK punctuation", "《诡秘之主》（第一卷）", true},
        {"UTF-8 chapter with an ellipsis and a middle dot", "第十章 约翰·史密斯……", true},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF第一", true},
        {"UTF-8 that is not GBK at all", "Café 第一章", true},
        // Neither question arises.
        {"ASCII reads the same either way", "Book--https://h/1", false},
        {"empty", "", false},
        {"GBK that is not UTF-8", Gbk("斗破苍穹"), false},
        {"broken UTF-8", "\xE5\xB0", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReadsAsUtf8(row.bytes), row.utf8);
    }
}

TEST(Utf8OrGbk, GbkValidity)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "abc", true},
        {"euro sign alone", "\x80", true},
        {"extension character 丂", "\x81\x40", true},
        {"lead byte at the end", "a\x81", false},
        {"trail byte below 40", "\x81\x30", false},
        {"trail byte 7F", "\x81\x7F", false},
        {"byte FF", "\xFF\x40", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsValidGbk(row.bytes), row.valid);
    }
}

} // namespace
} // namespace qw
