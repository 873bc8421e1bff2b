/*
 * Covers the per-site rules from the text of the file to their effect on a read. SiteRules::Parse
 * is checked for the sections it keeps and those it reports as broken, ForAddress for the rule it
 * picks, and ReadChapter for how a status pattern and the page's tags share the work. The last
 * test puts SiteRulesCache on a fake file system whose file changes during the read, to show that
 * the newer rules are the ones used.
 */
#include "read/SiteRules.h"

#include "FakeFileSystem.h"
#include "ForwardingFileSystem.h"
#include "read/ChapterReader.h"
#include "read/SiteRulesCache.h"
#include "storage/NativePath.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

TEST(SiteRules, SectionsKeysAndBrokenSections)
{
    // Two sections are usable. The other three each fail for a reason of their own: no chapter
    // pattern, an unknown charset, and an interval that is not a number. One broken section must
    // not cost the file its good ones.
    const std::string text = "; a comment\r\n"
                             "[Www.Other-Site.test]\r\n"
                             "章节规则=<b class=\"new\">(.*?)</b>\r\n"
                             "编码=GB2312\r\n"
                             "最短间隔=3\r\n"
                             "[*.Wild.test]\r\n"
                             "章节规则=<i>(.*?)</i><u>(.*?)</u>\r\n"
                             "[no-pattern.test]\r\n"
                             "编码=utf-8\r\n"
                             "[bad-charset.test]\r\n"
                             "章节规则=(x)\r\n"
                             "编码=klingon\r\n"
                             "[bad-interval.test]\r\n"
                             "章节规则=(x)\r\n"
                             "最短间隔=soon\r\n";
    // The Chinese keys have different bytes in the two encodings, so Parse has to recognise by
    // itself which one the file uses.
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8 file" : "GBK file");
        std::vector<std::string> broken;
        const SiteRules rules = SiteRules::Parse(utf8 ? text : Utf8ToAnsi(text), &broken);
        ASSERT_EQ(rules.Rules().size(), 2u);
        const SiteRule& other = rules.Rules()[0];
        EXPECT_EQ(other.host, "Www.Other-Site.test");
        EXPECT_EQ(other.pattern, "<b class=\"new\">(.*?)</b>");
        EXPECT_EQ(other.charset, "GB2312");
        EXPECT_EQ(other.leastIntervalSeconds, 3);
        EXPECT_EQ(broken.size(), 3u);
        // An entry in the list must begin with the section's name, hence the comparison with 0;
        // text may follow it.
        for (const char* name : {"no-pattern.test", "bad-charset.test", "bad-interval.test"})
            EXPECT_TRUE(std::any_of(broken.begin(), broken.end(), [&](const std::string& b) {
                return b.find(name) == 0;
            })) << name;
    }
}

TEST(SiteRules, WhichRuleAnAddressGets)
{
    const SiteRules rules = SiteRules::Parse(Utf8ToAnsi("[exact.test]\r\n章节规则=(1)\r\n"
                                                        "[*.wild.test]\r\n章节规则=(2)\r\n"
                                                        "[*.deep.wild.test]\r\n章节规则=(3)\r\n"));
    struct Case
    {
        const char* address;
        const char* pattern; ///< "" for none
    };
    // A "*." needs a label in front of the domain, so neither wild.test nor notwild.test gets rule
    // (2). For x.deep.wild.test both wildcards fit, and the more specific one wins although it
    // stands later in the file. Letter case and port play no part.
    const Case cases[] = {
        {"http://exact.test/info/1", "(1)"},
        {"https://EXACT.test:8443/x", "(1)"},
        {"http://sub.exact.test/", ""},
        {"http://a.wild.test/", "(2)"},
        {"http://wild.test/", ""},
        {"http://notwild.test/", ""},
        {"http://x.deep.wild.test/", "(3)"},
        {"http://elsewhere.test/", ""},
        {"not an address", ""},
    };
    for (const Case& row : cases) {
        const SiteRule* rule = rules.ForAddress(row.address);
        EXPECT_EQ(rule ? rule->pattern : Text(), row.pattern) << row.address;
    }
}

TEST(SiteRules, AStatusPatternSaysWhetherTheBookIsFinished)
{
    // The two statuses differ, so the result tells which source was used. The chapter is the same
    // in the tag and in the <b>, so it is found whichever way it is read.
    const std::string page = "<head><meta property=\"og:novel:status\" content=\"连载中\">"
                             "<meta property=\"og:novel:latest_chapter_name\" content=\"第九章\"></head>"
                             "<b class=\"new\">第九章</b><span class=\"state\"> 已完本 </span>";
    struct Case
    {
        const char* name;
        const char* rules;
        const char* status;
    };
    // The status pattern works apart from the chapter pattern: with <h1>, which the page lacks,
    // the chapter falls back to the tag and the rule's status still counts. A status pattern that
    // finds nothing or does not compile falls back to the status tag.
    const Case cases[] = {
        {"no rule: the tags", "", "连载中"},
        {"a rule without a status pattern: the tags", "[s.test]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n", "连载中"},
        {"the rule's status over the tags'",
         "[s.test]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n状态规则=<span class=\"state\">(.*?)</span>\r\n",
         "已完本"},
        {"also when its chapter pattern finds nothing",
         "[s.test]\r\n章节规则=<h1>(.*?)</h1>\r\n状态规则=<span class=\"state\">(.*?)</span>\r\n", "已完本"},
        {"a status pattern that finds nothing: the tags",
         "[s.test]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n状态规则=<em>(.*?)</em>\r\n", "连载中"},
        {"a broken status pattern costs the read nothing",
         "[s.test]\r\n章节规则=<b class=\"new\">(.*?)</b>\r\n状态规则=<span (\r\n", "连载中"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const SiteRules rules = SiteRules::Parse(Utf8ToAnsi(row.rules));
        ChapterReading result;
        ReadChapter(Utf8ToAnsi(page), rules.ForAddress("http://s.test/b/1"), result);
        EXPECT_TRUE(result.found) << result.reason;
        EXPECT_EQ(AnsiToUtf8(result.chapter), "第九章");
        EXPECT_EQ(AnsiToUtf8(result.status), row.status);
    }
}

TEST(SiteRulesCache, AnEditSavedWhileTheFileIsReadIsNotMissed)
{
    // The reader saves a new pattern just as the worker reads the old file.
    class EditedDuringTheRead : public test::ForwardingFileSystem
    {
    public:
        using ForwardingFileSystem::ForwardingFileSystem;
        ReadResult ReadFile(const std::string& path) const override
        {
            // The order matters: the old text is read first and the file replaced afterwards, so
            // the caller gets old contents while the disk already holds the new ones.
            ReadResult read = Target().ReadFile(path);
            // Only the first read triggers the edit. Later reads find the counter at zero or below
            // and leave the file alone.
            if (edits-- > 0)
                Target().ReplaceFile(path, "[a.test]\r\n章节规则=new(.*)\r\n");
            return read;
        }
        // Mutable because ReadFile is const and still has to count.
        mutable int edits = 1;
    };
    test::FakeFileSystem disk;
    const std::string path = NativePath(SiteRulesFile());
    disk.files[path] = "[a.test]\r\n章节规则=old(.*)\r\n";
    EditedDuringTheRead files(disk);
    SiteRulesCache cache(files);
    // Each call asks the cache again instead of holding on to a rule. "(none)" keeps a missing
    // rule apart from an empty pattern.
    const auto pattern = [&] {
        const SiteRule* rule = cache.Current()->ForAddress("http://a.test/book/1");
        return rule ? rule->pattern : Text("(none)");
    };
    // The first read returned "old(.*)", so this holds only if the cache notices that the file
    // changed during the read and reads it again before answering.
    EXPECT_EQ(pattern(), "new(.*)");
    EXPECT_EQ(pattern(), "new(.*)") << "and it stays read";
}

} // namespace
} // namespace qw
