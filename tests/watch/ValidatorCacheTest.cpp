/*
 * Checks the text key built from a site rule and a book source, and the cache that keeps a page
 * result beside such a key. The key has to tell different rules and sources apart, because it is
 * handed back with the page for comparison. The cache takes the current time as an argument, so
 * ageing is tested without waiting.
 */
#include "watch/ValidatorCache.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using namespace std::chrono_literals;

TEST(RuleKey, NoTwoRuleAndSourcePairsShareAKey)
{
    // The values are picked to collide if parts were joined with no boundary: statusPattern "ab"
    // before url "c" and "a" before "bc" would both give "abc".
    const SiteRule rule{.host = "www.a.test", .pattern = "<b>(.*?)</b>", .charset = "gbk", .statusPattern = "ab"};
    SiteRule shorter = rule;
    shorter.statusPattern = "a";
    BookSource source;
    source.url = "c";
    source.lastChapter = "class.last@text";
    BookSource longer = source;
    longer.url = "bc";
    BookSource withHeader = source;
    withHeader.headers = {{"Referer", "x"}};
    BookSource headerInName = source;
    headerInName.name = "Referer";
    headerInName.headers = {};
    BookSource emptyHeader = source;
    emptyHeader.headers = {{"", ""}};
    struct Case
    {
        const char* name;
        const SiteRule* firstRule;
        const BookSource* firstSource;
        const SiteRule* secondRule;
        const BookSource* secondSource;
    };
    const Case cases[] = {
        {"a part running into the next", &rule, &source, &shorter, &longer},
        {"a rule alone and a source alone", &rule, nullptr, nullptr, &source},
        {"a source with and without a header", nullptr, &source, nullptr, &withHeader},
        {"an empty header line", nullptr, &source, nullptr, &emptyHeader},
        {"a rule with and without a source", &rule, nullptr, &rule, &source},
    };
    for (const Case& row : cases) {
        EXPECT_NE(RuleKey(row.firstRule, row.firstSource), RuleKey(row.secondRule, row.secondSource)) << row.name;
    }
    EXPECT_EQ(RuleKey(nullptr, nullptr), "");
    EXPECT_EQ(RuleKey(&rule, &source), RuleKey(&rule, &source));
}

TEST(ValidatorCache, KeepsAWholeReadsValidatorsWithTheAddressItCameFrom)
{
    ValidatorCache cache;
    const auto now = BootClock::time_point(1000h);
    BookPageResult page;
    page.found = true;
    page.chapter = "c";
    page.etag = "\"v\"";
    page.finalAddress = "https://new.test/book/1";
    cache.Record("http://old.test/book/1", page, "k", now);
    // Lookup is by the old address; the new one comes back as data inside the page. After 1h the
    // entry is still there, at exactly 24h it is gone, so the limit itself counts as expired.
    const std::optional<KeptValidators> kept = cache.For("http://old.test/book/1", now + 1h);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->page.finalAddress, "https://new.test/book/1");
    EXPECT_EQ(kept->ruleKey, "k");
    EXPECT_FALSE(cache.For("http://old.test/book/1", now + 24h)) << "a day on, the page is read whole";
}

} // namespace
} // namespace qw
