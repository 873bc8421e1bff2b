/*
 * Checks how JSON becomes a list of book sources, which of them can run, which one a book's
 * address gets, and how an import is merged into an existing file. Parse builds the list that
 * Sources and ForAddress read, and the text MergeBookSources returns is parsed again to see its
 * effect. A source that cannot run stays in the list; `unsupported` holds the reason, while Runs
 * also takes the enabled flag into account, so the two are checked separately.
 */
#include "source/BookSources.h"

#include "BookSourceJson.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace qw {
namespace {

using test::SourceJson;

// One source object around `fields` (JSON members, each followed by a comma).
std::string Source(const std::string& fields, const std::string& url = "https://read.example.org")
{
    // The address comes last because `fields` ends in a comma; with empty `fields` the object is
    // valid as well.
    return "{" + fields + "\"bookSourceUrl\":\"" + url + "\"}";
}

TEST(BookSources, WhatAFileHolds)
{
    // Four array elements, of which two are sources. The first gives customOrder as a string and
    // its header as JSON inside a string, the last does the same with ruleBookInfo; exported files
    // hold both forms, and Parse must read them alike.
    const std::string file =
        "[" +
        Source("\"bookSourceName\":\"甲\",\"bookSourceGroup\":\"好,快\",\"customOrder\":\"3\","
               "\"bookUrlPattern\":\"https?://m\\\\.example\\\\.net/b/\\\\d+/\",\"enabledCookieJar\":false,"
               "\"header\":\"{\\\"Referer\\\":\\\"https://read.example.org/\\\",\\\"proxy\\\":\\\"socks5://"
               "127.0.0.1:1080\\\"}\","
               "\"ruleBookInfo\":{\"init\":\"class.info\",\"lastChapter\":\"class.last@text\",\"updateTime\":\"class.t@"
               "text\"},"
               "\"ruleSearch\":{\"bookList\":\"<js>x</js>\"},") +
        ",{\"bookSourceName\":\"no address\"},42," +
        Source("\"ruleBookInfo\":\"{\\\"lastChapter\\\":\\\"tag.h2@text\\\"}\",\"enabled\":false,",
               "https://two.example") +
        "]";
    std::string error;
    const BookSources sources = BookSources::Parse(file, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(sources.Sources().size(), 2u) << "an object without an address and a number are no sources";
    const BookSource& first = sources.Sources()[0];
    EXPECT_EQ(first.url, "https://read.example.org");
    EXPECT_EQ(first.name, "甲");
    EXPECT_EQ(first.group, "好,快");
    EXPECT_EQ(first.customOrder, 3);
    // The pattern loses one layer of escapes in the C++ literal and one in the JSON, so four
    // backslashes in the file text above arrive as a single one in the expression.
    EXPECT_EQ(first.urlPattern, "https?://m\\.example\\.net/b/\\d+/");
    EXPECT_FALSE(first.cookieJar);
    ASSERT_EQ(first.headers.size(), 1u) << "proxy is a setting, not a header line";
    EXPECT_EQ(first.headers[0], (std::pair<std::string, std::string>{"Referer", "https://read.example.org/"}));
    EXPECT_EQ(first.init, "class.info");
    EXPECT_EQ(first.lastChapter, "class.last@text");
    EXPECT_EQ(first.updateTime, "class.t@text");
    EXPECT_TRUE(first.Runs()) << first.unsupported << ": a script in a search rule is no reason";
    const BookSource& second = sources.Sources()[1];
    EXPECT_EQ(second.lastChapter, "tag.h2@text") << "ruleBookInfo given as a string of JSON";
    // Being disabled is no lack of support: the reason stays empty and only Runs says no.
    EXPECT_TRUE(second.unsupported.empty());
    EXPECT_FALSE(second.Runs()) << "disabled";
}

TEST(BookSources, TheLaterSourceOfAnAddressTakesItsPlaceAndOneObjectIsAFile)
{
    // The first and third objects share the default address. "new" takes over index 0, where "old"
    // stood, instead of going to the end, so "other" stays at index 1.
    const std::string file = "[" + Source("\"bookSourceName\":\"old\",\"ruleBookInfo\":{\"lastChapter\":\"a\"},") +
                             "," + Source("\"bookSourceName\":\"other\",", "https://other.example") + "," +
                             Source("\"bookSourceName\":\"new\",\"ruleBookInfo\":{\"lastChapter\":\"b\"},") + "]";
    const BookSources sources = BookSources::Parse(file);
    ASSERT_EQ(sources.Sources().size(), 2u);
    EXPECT_EQ(sources.Sources()[0].name, "new");
    EXPECT_EQ(sources.Sources()[0].lastChapter, "b");
    EXPECT_EQ(sources.Sources()[1].name, "other");

    // Without the array brackets a lone object is read as a file of one source.
    const BookSources single = BookSources::Parse(Source("\"ruleBookInfo\":{\"lastChapter\":\"a\"},"));
    ASSERT_EQ(single.Sources().size(), 1u);
    EXPECT_TRUE(single.Sources()[0].Runs());
}

TEST(BookSources, WhyASourceCannotRun)
{
    // Each row is a source made of `fields` and the start of the reason expected in `unsupported`.
    struct Case
    {
        const char* name;
        std::string fields;
        std::string reason; ///< the start of it; "" when the source runs
    };
    // Both snippets end in a comma, as Source requires, so rows can join them in either order.
    const std::string info = "\"ruleBookInfo\":{\"lastChapter\":\"class.last@text\"},";
    const std::string toc = "\"ruleToc\":{\"chapterList\":\"tag.li\",\"chapterName\":\"text\"},";
    // A usable lastChapter is enough by itself. Without one, the table of contents can take its
    // place, and if that fails too the reason names both, as in "no lastChapter rule; table of
    // contents: no chapterName rule". A script in a field that is not needed, such as updateTime
    // or intro, does no harm, but a script inside an @put does even there, because what is put can
    // be read by @get in another rule.
    const Case cases[] = {
        {"runs", info, ""},
        {"no lastChapter", "\"ruleBookInfo\":{\"name\":\"h1@text\"},", "no lastChapter rule and no table of contents"},
        {"a blank lastChapter", "\"ruleBookInfo\":{\"lastChapter\":\"  \"},", "no lastChapter"},
        {"no lastChapter, a table of contents", "\"ruleBookInfo\":{}," + toc, ""},
        {"a script in lastChapter, a table of contents", "\"ruleBookInfo\":{\"lastChapter\":\"@js:1\"}," + toc, ""},
        {"a table of contents as a string of JSON",
         "\"ruleToc\":\"{\\\"chapterList\\\":\\\"tag.li\\\",\\\"chapterName\\\":\\\"text\\\"}\",", ""},
        {"a table of contents without chapterName", "\"ruleToc\":{\"chapterList\":\"tag.li\"},",
         "no lastChapter rule; table of contents: no chapterName rule"},
        {"a script in chapterName", "\"ruleToc\":{\"chapterList\":\"tag.li\",\"chapterName\":\"<js>1</js>\"},",
         "no lastChapter rule; table of contents: chapterName: needs a script"},
        {"## in chapterList", "\"ruleToc\":{\"chapterList\":\"tag.li##x\",\"chapterName\":\"text\"},",
         "no lastChapter rule; table of contents: chapterList"},
        {"formatJs", "\"ruleToc\":{\"chapterList\":\"tag.li\",\"chapterName\":\"text\",\"formatJs\":\"x\"},",
         "no lastChapter rule; table of contents: formatJs"},
        {"a download site has none", "\"bookSourceType\":3," + toc,
         "no lastChapter rule; table of contents: a download"},
        {"a script in tocUrl", "\"ruleBookInfo\":{\"tocUrl\":\"@js:1\"}," + toc,
         "no lastChapter rule; table of contents: tocUrl: needs a script"},
        {"ruleBookInfo that is not JSON", "\"ruleBookInfo\":\"{lastChapter:\",", "ruleBookInfo is not JSON"},
        {"a script in lastChapter", "\"ruleBookInfo\":{\"lastChapter\":\"tag.a@text<js>result</js>\"},",
         "lastChapter: needs a script"},
        {"@js: in init", "\"ruleBookInfo\":{\"init\":\"@JS:1\",\"lastChapter\":\"a\"},", "init: needs a script"},
        {"a template holding a script", "\"ruleBookInfo\":{\"lastChapter\":\"{{book.name}}\"},",
         "lastChapter: needs a script"},
        {"a template holding a rule runs", "\"ruleBookInfo\":{\"lastChapter\":\"Latest: {{@@class.list@text}}\"},", ""},
        {"java calls in updateTime leave only it out",
         "\"ruleBookInfo\":{\"lastChapter\":\"a\",\"updateTime\":\"java.timeFormat(1)\"},", ""},
        {"@get: runs", "\"ruleBookInfo\":{\"lastChapter\":\"@get:{last}\"},", ""},
        {"@put: runs", "\"ruleBookInfo\":{\"lastChapter\":\"a@put:{k:b}\"},", ""},
        {"an init that only puts runs", "\"ruleBookInfo\":{\"init\":\"@put:{k:b}\",\"lastChapter\":\"@get:{k}\"},", ""},
        {"a put that cannot be read", "\"ruleBookInfo\":{\"lastChapter\":\"a@put:{k:b c}\"},",
         "lastChapter: an @put that is not read here"},
        {"a script in the put of a field not needed",
         "\"ruleBookInfo\":{\"intro\":\"x@put:{k:\\\"<js>1</js>\\\"}\",\"lastChapter\":\"a\"},",
         "intro: needs a script"},
        {"a script in a field not needed, outside its puts",
         "\"ruleBookInfo\":{\"intro\":\"<js>1</js>\",\"lastChapter\":\"a\"},", ""},
        {"@get in chapterList", "\"ruleToc\":{\"chapterList\":\"@get:{x}\",\"chapterName\":\"text\"},",
         "no lastChapter rule; table of contents: chapterList"},
        {"a script header", "\"header\":\"@js:JSON.stringify({})\"," + info, "header: needs a script"},
        {"an unreadable header is only no header lines", "\"header\":\"{not json\"," + info, ""},
        {"loginCheckJs", "\"loginCheckJs\":\"result\"," + info, "loginCheckJs"},
        {"a blank loginCheckJs", "\"loginCheckJs\":\" \"," + info, ""},
        {"a list of files", "\"sourceUrls\":[\"https://x.example/a.json\"]," + info, "a list of other source files"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const BookSources sources = BookSources::Parse(Source(row.fields));
        // A source that cannot run is still parsed and listed, so its reason can be read.
        ASSERT_EQ(sources.Sources().size(), 1u);
        const std::string& unsupported = sources.Sources()[0].unsupported;
        // An empty prefix fits any text, so rows that should run need the exact comparison.
        if (row.reason.empty())
            EXPECT_EQ(unsupported, "");
        else
            EXPECT_TRUE(unsupported.starts_with(row.reason)) << unsupported;
    }
}

TEST(BookSources, AFileThatIsNotJsonSaysWhy)
{
    // A trailing comma, single quotes and a comment are accepted by lenient readers; here each has
    // to end in an error and an empty list rather than a partly read one.
    for (const std::string text : {"[{\"bookSourceUrl\":\"x\",}]", "{'bookSourceUrl':'x'}", "// c\n[]"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_TRUE(BookSources::Parse(text, &error).Sources().empty());
        EXPECT_TRUE(error.starts_with("不是 JSON")) << error;
    }
    std::string error;
    EXPECT_TRUE(BookSources::Parse(" \n", &error).Sources().empty());
    EXPECT_EQ(error, "") << "a blank file holds no sources and is no fault";
}

TEST(BookSources, WhichSourceABookAddressGets)
{
    // `more` stands between the address and ruleBookInfo, so it has to end in a comma when it is
    // not empty.
    const auto source = [](const std::string& name, const std::string& url, const std::string& more = "") {
        return "{\"bookSourceName\":\"" + name + "\",\"bookSourceUrl\":\"" + url + "\"," + more +
               "\"ruleBookInfo\":{\"lastChapter\":\"a\"}}";
    };
    // The order of the entries matters. "read" and "again" differ only in the final slash, "off"
    // is disabled and must be passed over, and the pattern "(" is no valid expression, which must
    // not keep the other sources from being found.
    const std::string file = "[" + source("off", "http://read.example.org", "\"enabled\":false,") + "," +
                             source("read", "https://read.example.org/") + "," +
                             source("again", "https://read.example.org") + "," + // the same origin, later: never first
                             source("port", "http://ported.example:8080") + "," +
                             source("mobile", "https://m.example.net",
                                    "\"bookUrlPattern\":\"https?://m\\\\.example\\\\.net/b/\\\\d+/\","
                                    "\"customOrder\":5,") +
                             "," + source("broken pattern", "https://nowhere.example", "\"bookUrlPattern\":\"(\",") +
                             "]";
    const BookSources sources = BookSources::Parse(file);
    struct Case
    {
        const char* address;
        const char* source; ///< "" for none
    };
    const Case cases[] = {
        {"https://read.example.org/book/77/", "again"}, // its address is the base exactly
        {"http://read.example.org/book/77/", "read"},   // the exact one is off: the first of the origin
        {"https://www.read.example.org/book/77/", "read"},
        {"https://READ.example.org:443/b", "read"},
        {"https://read.example.org:8443/b", ""},
        {"http://ported.example:8080/b/1", "port"},
        {"http://ported.example/b/1", ""},
        {"https://m.example.net/b/12/", "mobile"},
        {"http://m.example.net/b/12/info", "mobile"}, // the origin matches
        {"https://mm.example.net/b/12/", ""},
        {"ftp://read.example.org/", ""},
        {"not an address", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.address);
        // No match gives a null pointer, which becomes "" to compare with the rows that expect
        // none.
        const BookSource* found = sources.ForAddress(row.address);
        EXPECT_EQ(found ? found->name : std::string(), row.source);
    }
    // Patterns by ascending customOrder, file order among equals, after an exact address.
    const BookSources ordered = BookSources::Parse(
        "[" + source("late", "https://a.example", "\"bookUrlPattern\":\".*\",\"customOrder\":9,") + "," +
        source("early", "https://b.example", "\"bookUrlPattern\":\".*\",\"customOrder\":-1,") + "," +
        source("early too", "https://c.example", "\"bookUrlPattern\":\".*\",\"customOrder\":-1,") + "," +
        source("exact", "https://x.example") + "]");
    // All three patterns match every address and two of them have order -1, yet the exact address
    // goes first.
    EXPECT_EQ(ordered.ForAddress("https://x.example/b/1")->name, "exact");
    // "early" and "early too" would come before it by order, since -1 is less than 9.
    EXPECT_EQ(ordered.ForAddress("https://a.example/b/1")->name, "late") << "its address exactly, before patterns";
    // No source has this address, so the patterns decide: -1 comes before 9, and of the two with
    // -1 the one earlier in the file wins.
    EXPECT_EQ(ordered.ForAddress("https://z.example/b/1")->name, "early");

    // A pattern alone: the whole address must match it.
    const BookSources byPattern = BookSources::Parse(source(
        "pattern", "https://elsewhere.example", "\"bookUrlPattern\":\"https?://m\\\\.example\\\\.net/b/\\\\d+/\","));
    ASSERT_EQ(byPattern.Sources().size(), 1u);
    // The source's own address is on another host, so only the pattern can lead here. In the next
    // check "info" is left over after the digits and slash, and a match of the beginning alone
    // does not count.
    EXPECT_NE(byPattern.ForAddress("https://m.example.net/b/12/"), nullptr);
    EXPECT_EQ(byPattern.ForAddress("https://m.example.net/b/12/info"), nullptr);
}

// A shared file of thousands of patterns written to backtrack: finding a book's source stays
// brief, and the book falls to the source of its site.
TEST(BookSources, ThousandsOfBacktrackingPatternsEndQuickly)
{
    std::string file = "[";
    // The hosts s0 to s1999 are all different from the book's, so none of these sources can be
    // chosen by address and their patterns have to be tried.
    for (int i = 0; i < 2000; ++i)
        file += "{\"bookSourceUrl\":\"https://s" + std::to_string(i) +
                ".example.org\",\"bookSourceName\":\"s\",\"bookUrlPattern\":\"https?://read\\\\.example\\\\.org/"
                "(a+)+b\",\"ruleBookInfo\":{\"lastChapter\":\"a\"}},";
    file += "{\"bookSourceUrl\":\"http://www.read.example.org\",\"bookSourceName\":\"site\","
            "\"ruleBookInfo\":{\"lastChapter\":\"a\"}}]";
    std::string error;
    const BookSources sources = BookSources::Parse(file, &error);
    ASSERT_TRUE(error.empty()) << error;
    // Starts after Parse, so only the lookup is timed; a steady clock is not moved by changes to
    // the system time.
    const auto started = std::chrono::steady_clock::now();
    // The 28 letters can be split into groups for (a+)+ in 2^27 ways, about 134 million, and the
    // final "c" instead of "b" makes each one fail. A plain backtracking matcher would go through
    // them for each of the 2000 patterns.
    const BookSource* source = sources.ForAddress("https://read.example.org/" + std::string(28, 'a') + "c");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("2,000 backtracking patterns: %lld ms\n", static_cast<long long>(took.count()));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->name, "site");
    // 50 ms and one pattern's steps, with room for a busy machine and the sanitizers; each
    // pattern to its full bound would take minutes.
    EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(MergeBookSources, AnImportReplacesBySourceAddressAndKeepsEveryField)
{
    // The searchUrl is there to see that a member which plays no part in reading a book survives
    // the merge.
    const std::string existing = "[" +
                                 SourceJson("http://a.test", "甲", "tag.a@text", ",\"searchUrl\":\"/s?k={{key}}\"") +
                                 "," + SourceJson("http://b.test", "乙", "tag.b@text") + "]";
    // One entry replaces an existing source, one needs a script, one is disabled and one has no
    // address, so each way an entry can be counted occurs once.
    const std::string imported = "[" + SourceJson("http://b.test", "乙二", "tag.i@text") + "," +
                                 SourceJson("http://c.test", "丙", "@js:1") + "," +
                                 SourceJson("http://d.test", "丁", "tag.d@text", ",\"enabled\":false") + "," +
                                 "{\"bookSourceName\":\"no address\"}]";
    const SourceImport result = MergeBookSources(existing, imported);
    ASSERT_EQ(result.error, "");
    // Sources that cannot run are imported as well: 3 imported are 1 runnable and 2 refused. The
    // entry without an address is in none of these counts.
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(result.runnable, 1);
    ASSERT_EQ(result.refused.size(), 2u);
    EXPECT_EQ(result.refused[0].first, "丙");
    EXPECT_EQ(result.refused[0].second, "lastChapter: needs a script");
    // The enabled flag is reported here as a reason, although Parse leaves `unsupported` empty for
    // it.
    EXPECT_EQ(result.refused[1].second, "disabled");
    const BookSources merged = BookSources::Parse(result.merged);
    // Two existing and three imported sources share one address, which leaves 4.
    ASSERT_EQ(merged.Sources().size(), 4u);
    EXPECT_EQ(merged.Sources()[0].name, "甲");
    EXPECT_EQ(merged.Sources()[1].name, "乙二") << "replaced in its place";
    // Addresses that are new go after the existing sources, in the order of the import.
    EXPECT_EQ(merged.Sources()[2].name, "丙");
    EXPECT_NE(result.merged.find("/s?k={{key}}"), std::string::npos) << "fields this program ignores are kept";

    // Either side can make the merge fail: a broken or empty import, or an existing file that is
    // not JSON. The last row is a single byte over the limit.
    const struct
    {
        const char* name;
        std::string existing;
        std::string imported;
    } refused[] = {
        {"not JSON", existing, "[{"},
        {"no source in it", existing, "[{\"bookSourceName\":\"x\"}]"},
        {"the sources file itself broken", "[{", imported},
        {"over the limit", existing, std::string(static_cast<std::size_t>(kMaxBookSourcesBytes) + 1, ' ')},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        const SourceImport none = MergeBookSources(row.existing, row.imported);
        EXPECT_NE(none.error, "");
        // An error comes without any merged text, so there is nothing a caller could write over
        // the existing sources by mistake.
        EXPECT_EQ(none.merged, "");
    }
    // Empty text counts as a file without sources, unlike the broken "[{" above, so a first import
    // works.
    EXPECT_EQ(MergeBookSources("", imported).imported, 3) << "no sources file yet";
}

} // namespace
} // namespace qw
