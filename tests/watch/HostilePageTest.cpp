// Pages made to cost the reader: each must be read in time linear in its size. These bound a
// time, so they run alone; the bound is far above what a linear read takes on a busy machine
// and far below what the quadratic reads they guard against took.
#include "GbkLiteral.h"
#include "read/NovelTags.h"
#include "text/CodePage.h"
#include "watch/BookCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>

namespace qw {
namespace {

std::string Repeated(const std::string& piece, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    return out;
}

TEST(HostilePage, EveryStepBeforeThePatternIsLinearInThePage)
{
    constexpr std::size_t kMiB = 1u << 20;
    struct Case
    {
        const char* name;
        std::string page;
    };
    const Case cases[] = {
        {"unclosed meta tags, no head end", Repeated("<meta ", kMiB)},
        {"unclosed meta tags before the head end", Repeated("<meta ", kMiB - 64) + "</head>"},
        {"a quote opened in every tag", Repeated("<meta content=\"", kMiB)},
        {"a title of ampersands", "<title>" + std::string(kMiB, '&') + "</title></head>"},
        {"a tag value of ampersands",
         "<meta property=\"og:novel:latest_chapter_name\" content=\"" + std::string(kMiB, '&') + "\"></head>"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The steps that have no budget of their own: the patterns' searches have theirs.
        const auto started = std::chrono::steady_clock::now();
        const std::u16string decoded = DecodeToUtf16(row.page, kCodePageGbk);
        const NovelTags tags = ReadNovelTags(row.page);
        const Text name = PageTitleName(row.page);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        std::cout << row.name << ": " << ms << " ms\n";
        EXPECT_LT(ms, 3000);
        EXPECT_EQ(decoded.size(), row.page.size());
        EXPECT_LE(tags.latestChapterName.size(), kMiB);
        EXPECT_LE(name.size(), kMiB);
    }
}

TEST(HostilePage, ACancelledReadStopsBeforeEachStep)
{
    const Text page = test::Gbk("<head><meta property=\"og:novel:latest_chapter_name\" content=\"第九章\"></head>");
    std::atomic<bool> cancel{true};
    BookPageResult result;
    ReadChapter(page, nullptr, result, &cancel);
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.reason, "已取消");

    cancel = false;
    ReadChapter(page, nullptr, result, &cancel);
    EXPECT_TRUE(result.found) << "the same page reads when nothing calls it off";
}

} // namespace
} // namespace qw
