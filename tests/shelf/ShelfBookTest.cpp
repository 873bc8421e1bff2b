#include "shelf/ShelfBook.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

TEST(ShelfBook, WhatCannotBeWatchedIsSkippedWithItsReason)
{
    struct Row
    {
        const char* name;
        ShelfBook book;
        std::string reason;
    };
    const auto web = [](std::int64_t type, std::string origin = "https://s.example") {
        ShelfBook book;
        book.hasBookUrl = true;
        book.bookUrl = "https://novel.example/b/42/";
        book.origin = std::move(origin);
        book.type = type;
        return book;
    };
    ShelfBook exported;
    exported.name = "Nine Gates";
    ShelfBook script = web(8);
    script.bookUrl = "https://novel.example/b/@js:result+1";
    ShelfBook templated = web(8);
    templated.bookUrl = "https://novel.example/b/{{key}}";
    ShelfBook device = web(8);
    device.bookUrl = "content://com.android.externalstorage/x.txt";
    ShelfBook optionsOnly = web(8);
    optionsOnly.bookUrl = "https://novel.example/b/42/,{\"charset\":\"gbk\"}";
    const Row rows[] = {
        {"a web novel", web(8), ""},
        {"a web novel whose refresh failed", web(24), ""},
        {"the old era's text", web(0), ""},
        {"a shelf export's title", exported, "书架导出的书单，没有网址"},
        {"a local epub", web(264), "本地书籍"},
        {"a local book by its origin alone", web(8, "loc_book"), "本地书籍"},
        {"a book from an archive", web(8 | 256 | 512, "loc_book::a.zip"), "本地书籍"},
        {"a remote book", web(8, "webDav::https://dav.example/b.epub"), "远程书籍（WebDAV 上的文件）"},
        {"a temporary book", web(8 | 1024), "临时书籍，不在书架上"},
        {"audio", web(32), "有声书"},
        {"the old era's audio", web(1), "有声书"},
        {"images", web(64), "漫画"},
        {"the old era's images", web(2), "漫画"},
        {"download only", web(128 | 8), "只供下载的书源，没有章节可追"},
        {"the old era's file", web(3), "只供下载的书源，没有章节可追"},
        {"a script in the address", script, "网址需要脚本"},
        {"a template in the address", templated, "网址需要脚本"},
        {"a device address", device, "不是网页地址"},
        {"options after an address", optionsOnly, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SkipReason(row.book), row.reason) << row.name;
}

TEST(ShelfBook, AnAddressSplitsWhereItsOptionsBegin)
{
    struct Row
    {
        const char* name;
        std::string bookUrl;
        BookAddress split;
    };
    const Row rows[] = {
        {"no options", "https://x.example/info?id=7", {"https://x.example/info?id=7", "", {}}},
        {"a charset", "https://x.example/info?id=7,{\"charset\":\"gbk\"}", {"https://x.example/info?id=7", "gbk", {}}},
        {"blanks before the brace",
         "https://x.example/a,  {\"charset\":\"gb2312\"}",
         {"https://x.example/a", "gb2312", {}}},
        {"a comma that begins no options",
         "https://x.example/a,b,{\"charset\":\"big5\"}",
         {"https://x.example/a,b", "big5", {}}},
        {"headers as an object",
         "https://x.example/a,{\"headers\":{\"Referer\":\"https://x.example/\"}}",
         {"https://x.example/a", "", {{"Referer", "https://x.example/"}}}},
        {"headers written into a string",
         "https://x.example/a,{\"headers\":\"{\\\"User-Agent\\\":\\\"UA\\\"}\"}",
         {"https://x.example/a", "", {{"User-Agent", "UA"}}}},
        {"what the request cannot honour is left",
         "https://x.example/a,{\"method\":\"POST\",\"body\":\"k=1\"}",
         {"https://x.example/a", "", {}}},
        {"options that are no JSON", "https://x.example/a,{oops", {"https://x.example/a", "", {}}},
        {"a blank inside", " https://x.example/a b ", {"https://x.example/a%20b", "", {}}},
        {"controls inside", "https://x.example/a\x0B\tb\x7F", {"https://x.example/ab", "", {}}},
        {"a script is never split",
         "https://x.example/@js:a,{\"charset\":\"gbk\"}",
         {"https://x.example/@js:a,{\"charset\":\"gbk\"}", "", {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BookAddress split = SplitBookAddress(row.bookUrl);
        EXPECT_EQ(split.address, row.split.address);
        EXPECT_EQ(split.charset, row.split.charset);
        EXPECT_EQ(split.headers, row.split.headers);
    }
}

TEST(ShelfBook, ATitleIsMadeFitForAListLine)
{
    const std::pair<std::string, std::string> rows[] = {
        {"Nine Gates", "Nine Gates"}, {"Half-Blood", "Half-Blood"}, {"A--B", "A－－B"},
        {"A---B", "A－－－B"},        {"Ends-", "Ends－"},          {"Ends- ", "Ends－"},
        {"two\nlines", "two lines"},  {"tab\there\r", "tab here"},  {"  斗破苍穹  ", "斗破苍穹"},
    };
    for (const auto& [name, title] : rows)
        EXPECT_EQ(FitTitle(name), title) << name;
}

} // namespace
} // namespace qw
