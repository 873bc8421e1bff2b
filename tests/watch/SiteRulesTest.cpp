/*
 * Drives book pages from loopback servers through the site rules and checks which reading layer
 * supplied the chapter and time. Most tests write a rules file, let a fetch engine run a round
 * over its books, wait until its idle count rises, and then look at the cells, notes and tips it
 * left in an in-memory table. Others parse rules or read a page directly, with no engine between.
 * The rules file is shared state on disk, so the fixture deletes it before each of its tests, and
 * a test must write its rules before the round that is to use them.
 */
#include "read/SiteRules.h"

#include "FakeFileSystem.h"
#include "FileBytes.h"
#include "ForwardingFileSystem.h"
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "PresetPrompt.h"
#include "RecordingTimer.h"
#include "SilentPlayer.h"
#include "WaitUntil.h"
#include "read/SiteRulesCache.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "text/CodePage.h"
#include "watch/BookCheck.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

// Two sites on loopback with two markups: the book site's own, and another one.
std::string BookSitePage(const std::string& chapter)
{
    // The chapter goes in as the bytes given and the page names no charset, so callers pass GBK,
    // which is what such a page is read as.
    return "<a href=\"/c\" target=\"_blank\">" + chapter + "</a><i>&#183;</i><em class=\"time\">10:00</em>";
}

// Has neither the markup the built-in pattern reads nor any novel tags, so a chapter can come out
// of this page only through a rule.
std::string OtherSitePage(const std::string& chapter)
{
    return "<html><head><meta charset=\"utf-8\"></head><body><div class=\"latest\"><b class=\"new\">" + chapter +
           "</b><span>2026-12-16</span></div></body></html>";
}

// Gives each test two running servers and no rules file. Both page handlers build their reply
// under the mutex, so a test may change a page between rounds if it takes the same lock.
class Rules : public testing::Test
{
protected:
    Rules()
        : bookSite([this](const RecordedRequest&) {
              std::lock_guard lock(mutex);
              return Reply{LoopbackHttpServer::Response("200 OK", {}, BookSitePage(bookChapter))};
          }),
          otherSite([this](const RecordedRequest&) {
              std::lock_guard lock(mutex);
              return Reply{LoopbackHttpServer::Response("200 OK", {}, otherBody)};
          })
    {
        std::filesystem::create_directories(std::filesystem::path(RulesPath()).parent_path());
        std::filesystem::remove(RulesPath()); // another test's rules
    }
    static std::string RulesPath() { return NativePath(SiteRulesFile()); }
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the next round can read it. Earlier rules are replaced, not added to.
    void WriteRules(const std::string& utf8) const { std::ofstream(RulesPath(), std::ios::binary) << utf8; }

    // The mutex and the page texts are declared before the servers whose handlers use them:
    // members are destroyed in reverse order, so the servers go first and no handler outlives what
    // it reads.
    std::mutex mutex;
    std::string bookChapter = Gbk("第一章");
    std::string otherBody = OtherSitePage("第七章 远行"); // UTF-8, as the page says
    LoopbackHttpServer bookSite;
    LoopbackHttpServer otherSite;
};

TEST_F(Rules, ABookOnASiteWithARuleIsReadByItAndTheOthersAsBefore)
{
    // The first group is the chapter and the second the time: here "第七章 远行" and "2026-12-16".
    WriteRules("[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b><span>(.*?)</span>\r\n");
    // Both servers are on 127.0.0.1: the rule's site is named by that host, the book site
    // as "localhost".
    const std::string bookAddress = "http://localhost:" + std::to_string(bookSite.Port()) + "/info/1";
    // Declared before the engine, which holds on to it and fills it, so that it is destroyed after
    // the engine.
    test::MemoryBookTable table;
    FetchEngine engine(table);
    engine.SetBooks({{"a", bookAddress}, {"b", otherSite.Base() + "/book/2"}});
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), Gbk("第一章")) << "no rule: the built-in pattern";
    EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), "10:00");
    EXPECT_EQ(table.CellText(1, BookTable::ChapterColumn), Gbk("第七章 远行")) << "read by the site's rule";
    EXPECT_EQ(table.CellText(1, BookTable::TimeColumn), "2026-12-16");
    EXPECT_EQ(table.notes[1], "");
    EXPECT_NE(AnsiToUtf8(table.tips[1]).find("\n读取：127.0.0.1\n"), std::string::npos) << "the rule's section read it";
}

TEST_F(Rules, MistakesMarkTheRowAndAnEditCountsFromTheNextRound)
{
    test::MemoryBookTable table;
    FetchEngine engine(table);
    // The watch beside it: a rule's mistake must never alert nor touch the store.
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    ChangeWatch watch(table, timer, prompt, player);
    const std::string address = otherSite.Base() + "/book/2";
    // No rules file exists yet, so this first round is the one that writes the example. The page
    // yields nothing without a rule, which leaves the chapter empty.
    engine.SetBooks({{"b", address}});
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    EXPECT_TRUE(std::filesystem::exists(RulesPath())) << "the example file is written once";
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), "") << "the example does nothing";

    struct Case
    {
        const char* name;
        std::string rules;
        const char* chapter;
        const char* inNote;
    };
    // The order matters. The good rule comes first and fills the row; the two mistakes after it
    // must leave that chapter standing and only add a note; the last case must then clear the note
    // again.
    const Case cases[] = {
        {"a good rule", "[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n", "第七章 远行", ""},
        {"a pattern that does not compile", "[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?</b>\r\n", "第七章 远行",
         "规则 127.0.0.1: offset"},
        {"a rule that finds nothing", "[127.0.0.1]\r\n章节规则=<h1>(.*?)</h1>\r\n", "第七章 远行", "规则未匹配"},
        {"a charset that overrides the page's", "[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n编码=gbk\r\n",
         "第七章 远行", ""},
    };
    // The round started by SetBooks has already been counted.
    int rounds = 1;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        WriteRules(row.rules);
        // Only the rule's 编码=gbk can make this page readable, since its own label is now false. It
        // is the last case, so the changed body reaches no other.
        if (std::string(row.name).find("charset") != std::string::npos) {
            std::lock_guard lock(mutex);
            otherBody = Utf8ToAnsi(OtherSitePage("第七章 远行")); // GBK bytes under a UTF-8 label
        }
        // Neither the engine nor its book list is renewed: the edited file takes effect just by
        // starting another round.
        engine.CheckNow();
        ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == rounds + 1; }));
        ++rounds;
        EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), Utf8ToAnsi(row.chapter));
        // Called directly rather than waiting for a timer. The first call stores the chapter
        // without asking; the later ones find the same chapter in the row, so they have nothing to
        // report.
        watch.OnCheckTimer();
        EXPECT_TRUE(prompt.asked.empty());
        EXPECT_EQ(ProfileFile(NativePath(ChangeWatch::ComparisonStorePath())).Read(Gbk("对比更新"), "b"),
                  Gbk("第七章 远行"));
        const std::string note = AnsiToUtf8(table.notes[0]);
        if (*row.inNote)
            EXPECT_NE(note.find(row.inNote), std::string::npos) << note;
        else
            EXPECT_EQ(note, "");
    }
    EXPECT_NE(test::ReadAll(RulesPath()).find("[127.0.0.1]"), std::string::npos) << "the program never rewrites it";
}

TEST_F(Rules, ValidatorsHoldForTheRuleThatReadThePage)
{
    // Answers 304 without a body once its ETag is sent back, so a reader that sent it after a rule
    // change would have no page to apply the new rule to.
    LoopbackHttpServer site([](const RecordedRequest& request) {
        if (request.Header("If-None-Match") == "\"same\"")
            return Reply{"HTTP/1.1 304 Not Modified\r\n\r\n"};
        return Reply{LoopbackHttpServer::Response("200 OK", {"ETag: \"same\""}, OtherSitePage("第七章 远行"))};
    });
    test::MemoryBookTable table;
    FetchEngine engine(table);
    int rounds = 0;
    // Completes one round and returns the validator its request carried, "" for none. The first
    // round is started by SetBooks, so CheckNow is called only from the second on.
    const auto round = [&] {
        if (rounds > 0)
            engine.CheckNow();
        EXPECT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == rounds + 1; }));
        ++rounds;
        return site.Requests().back().Header("If-None-Match");
    };
    WriteRules("[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n");
    engine.SetBooks({{"b", site.Base() + "/book/2"}});
    EXPECT_EQ(round(), "");
    EXPECT_EQ(round(), "\"same\"");
    // Finds the same chapter as the rule before it; only the pattern's text differs. That alone
    // must drop the validator, and the round after may send it again.
    WriteRules("[127.0.0.1]\r\n章节规则=<div class=\"latest\"><b class=\"new\">(.*?)</b>\r\n");
    EXPECT_EQ(round(), "") << "another rule reads the page whole";
    EXPECT_EQ(round(), "\"same\"");
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), Gbk("第七章 远行"));
    EXPECT_EQ(table.notes[0], "");
}

TEST_F(Rules, ALeastIntervalSpacesTheRequestsToItsSite)
{
    // The interval is in seconds. Three books on one site make two gaps, hence the lower bound of
    // 2 s.
    WriteRules("[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n最短间隔=1\r\n");
    test::MemoryBookTable table;
    FetchEngine engine(table);
    engine.SetBooks({{"b1", otherSite.Base() + "/book/1"},
                     {"b2", otherSite.Base() + "/book/2"},
                     {"b3", otherSite.Base() + "/book/3"}});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "three requests, a second apart";
    EXPECT_EQ(table.CellText(2, BookTable::ChapterColumn), Gbk("第七章 远行"));
}

TEST_F(Rules, AFileOverOneMebibyteIsIgnoredAndAManySectionedOneReadsWhole)
{
    // At about 53 bytes a section this comes to some 2.1 MB, more than a rules file may hold.
    // Parse takes it all the same: the size limit belongs to LoadSiteRules. Looking up the last
    // host shows that no section was dropped.
    std::string many;
    for (int section = 0; section < 40000; ++section)
        many += "[host" + std::to_string(section) + ".test]\r\n章节规则=<b>(.*?)</b>\r\n最短间隔=1\r\n";
    const SiteRules parsed = SiteRules::Parse(Utf8ToAnsi(many));
    ASSERT_EQ(parsed.Rules().size(), 40000u);
    ASSERT_NE(parsed.ForAddress("http://host39999.test/1"), nullptr);

    std::string big = "[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n";
    // The filler is a comment line after a valid section, so an empty result means the file was
    // refused whole, not cut off at the limit.
    big += ";" + std::string(2u << 20, 'x') + "\r\n";
    WriteRules(big);
    EXPECT_TRUE(LoadSiteRules().Rules().empty()) << "a 2 MiB file is not read";
    WriteRules("[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n");
    EXPECT_EQ(LoadSiteRules().Rules().size(), 1u);
}

TEST_F(Rules, ReadingLayersRuleThenTagsThenTheBuiltInPattern)
{
    const std::string tagsHead = "<head><meta charset=\"utf-8\">"
                                 "<meta property=\"og:novel:latest_chapter_name\" content=\"第十章 标记\">"
                                 "<meta property=\"og:novel:update_time\" content=\"12-16\"></head>";
    LoopbackHttpServer tagsOnly([&](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("200 OK", {}, tagsHead + "<body>no markup we know</body>")};
    });
    // 127.0.0.1 has a rule in this test's file; the tags-only site is asked for as localhost.
    const std::string tagsAddress = "http://localhost:" + std::to_string(tagsOnly.Port()) + "/book/10";
    const std::string bookAddress = "http://localhost:" + std::to_string(bookSite.Port()) + "/info/1";

    // No rules file at all: the tags read the one site, the built-in pattern the other.
    test::MemoryBookTable table;
    {
        // The engine lives only in this block; the rows it filled stay in the table for the checks
        // below.
        FetchEngine engine(table);
        engine.SetBooks({{"t", tagsAddress}, {"b", bookAddress}});
        ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    }
    EXPECT_EQ(table.CellText(0, BookTable::ChapterColumn), Gbk("第十章 标记"));
    EXPECT_EQ(table.CellText(0, BookTable::TimeColumn), "12-16");
    EXPECT_EQ(table.CellText(1, BookTable::ChapterColumn), Gbk("第一章"));
    EXPECT_NE(AnsiToUtf8(table.tips[0]).find("\n读取：页面标记\n"), std::string::npos)
        << "the row says which layer read it";
    EXPECT_NE(AnsiToUtf8(table.tips[1]).find("\n读取：内置规则\n"), std::string::npos);

    struct Case
    {
        const char* name;
        std::string address;
        const char* rules;
        ReadingLayer layer;
        const char* chapter;
    };
    // The tags say 第十章 and the body says 第十一章, so the chapter read tells which layer won.
    LoopbackHttpServer both([&](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("200 OK", {}, tagsHead + "<b class=\"new\">第十一章 规则</b>")};
    });
    // For a rule, the layer also carries the name of the section that read the page; tags and the
    // built-in pattern have no such name.
    const Case cases[] = {
        {"tags only", tagsAddress, "", {LayerKind::Tags}, "第十章 标记"},
        {"rule and tags: the rule wins",
         both.Base() + "/book/11",
         "[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n",
         {LayerKind::Rule, "127.0.0.1"},
         "第十一章 规则"},
        {"a rule that finds nothing falls to the tags",
         both.Base() + "/book/11",
         "[127.0.0.1]\r\n章节规则=<h1>(.*?)</h1>\r\n",
         {LayerKind::Tags},
         "第十章 标记"},
        {"neither", bookAddress, "", {LayerKind::BuiltIn}, "第一章"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Parsed from memory, so these cases do not depend on the rules file. Empty text has no
        // section for the address, and reading then starts at the tags.
        const SiteRules rules = SiteRules::Parse(Utf8ToAnsi(row.rules));
        const BookPageResult result =
            ReadBookPage(row.address, {.handleEvents = false, .rule = rules.ForAddress(row.address)});
        EXPECT_TRUE(result.found) << result.reason;
        EXPECT_EQ(result.layer, row.layer);
        EXPECT_EQ(AnsiToUtf8(result.chapter), row.chapter);
    }
}

TEST(BookCheck, ARulesPatternRunsWithTheBookChecksOptions)
{
    LoopbackHttpServer site([](const RecordedRequest&) {
        return Reply{LoopbackHttpServer::Response("200 OK", {}, "<P CLASS=\"X\">One</P>\n<p class=\"x\">Two</p>")};
    });
    // Each #引号 stands for a double quote, so the pattern looks for class="x". If letter case
    // counted, the first paragraph, with its capital P and X, would be passed over and "Two" found
    // instead.
    const SiteRule caseless{"127.0.0.1", Utf8ToAnsi("<p class=#引号x#引号>(.*?)</p>"), "", 0};
    const BookPageResult result = ReadBookPage(site.Base() + "/1", {.rule = &caseless});
    ASSERT_TRUE(result.found) << result.reason;
    EXPECT_EQ(result.chapter, "One") << "letter case ignored, the first match, the quote marker";
    EXPECT_EQ(result.time, "") << "a rule without a second group has no time";
    EXPECT_EQ(result.charset, "GBK") << "a page that names no charset is read as GBK";
}

} // namespace
} // namespace qw
