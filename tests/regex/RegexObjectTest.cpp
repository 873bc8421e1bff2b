/*
 * Fixes the behaviour of RegexObject, which runs a pattern over GBK text and keeps the results for
 * later questions. Execute comes first; MatchText, SubMatchText, the counts and Replace then
 * answer from that run, with matches and groups numbered from 1. The tests cover syntax and
 * options, reads out of range, byte positions, replacement, and copies. A second part is about
 * cost: patterns that backtrack without end must stop at the match limit or at a budget set before
 * Execute, and a very large page must still be searched to its end.
 */
#include "regex/RegexObject.h"

#include "GbkLiteral.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <string>
#include <vector>

namespace qw {
namespace {

using test::Gbk;

// Stands for a double quote inside a pattern. Execute replaces it only when quoteMarker is set;
// otherwise it matches its own characters.
const Text kQuote = Gbk("#引号");

// What a run gives back: the matches, and the groups of the first match.
struct Outcome
{
    bool executed;
    std::vector<Text> matches;
    std::vector<Text> firstGroups;
    // Compares all three fields, so one EXPECT_EQ per row checks success, matches and groups
    // together.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Outcome. Without it a failing row would be printed as raw bytes.
void PrintTo(const Outcome& o, std::ostream* out)
{
    *out << (o.executed ? "executed" : "failed") << " matches=" << testing::PrintToString(o.matches)
         << " groups=" << testing::PrintToString(o.firstGroups);
}

// Execute runs while the outcome is being initialised, before the counts below are asked for.
// After a failed run, or one without a match, both counts are 0 and the lists stay empty.
Outcome RunAndRead(RegexObject& regex, const Text& pattern, const Text& subject, bool caseSensitive, bool multiline,
                   bool global, bool quoteMarker)
{
    Outcome outcome{
        regex.Execute(
            pattern, subject,
            {.caseSensitive = caseSensitive, .multiline = multiline, .global = global, .quoteMarker = quoteMarker}),
        {},
        {}};
    for (int m = 1; m <= regex.MatchCount(); ++m)
        outcome.matches.push_back(regex.MatchText(m));
    for (int g = 1; g <= regex.SubMatchCount(); ++g)
        outcome.firstGroups.push_back(regex.SubMatchText(1, g));
    return outcome;
}

TEST(RegexObject, Behaviour)
{
    struct Case
    {
        const char* name;
        Text pattern;
        Text subject;
        bool caseSensitive = false;
        bool multiline = true;
        bool global = true;
        bool quoteMarker = false;
        Outcome expected;
    };
    // Executing and matching are separate: "x(y)" on "abc" succeeds with no matches, while "a(b"
    // does not compile and fails. An empty match moves the search on: "a*" on "baa" gives ""
    // before the b, then "aa", then "" at the end. Only a line feed counts as a line end, so a dot
    // matches the carriage return in "a\rb". The bytes \x81\xFF are read as one character, which
    // makes one match and not two.
    const Case cases[] = {
        {"no match still executes", "x(y)", "abc", false, true, true, false, {true, {}, {}}},
        {"unbalanced parenthesis fails", "a(b", "ab", false, true, true, false, {false, {}, {}}},
        {"case folded by default", "ABC", "xabcx", false, true, true, false, {true, {"abc"}, {}}},
        {"case kept when asked", "ABC", "xabcx", true, true, true, false, {true, {}, {}}},
        {"caret at every line", "^\\w", "ab\ncd\r\nef", false, true, true, false, {true, {"a", "c", "e"}, {}}},
        {"caret only at the start without multiline", "^\\w", "ab\ncd", false, false, true, false, {true, {"a"}, {}}},
        {"dollar before line feeds in multiline", "\\w$", "ab\ncd", false, true, true, false, {true, {"b", "d"}, {}}},
        {"dollar only at the very end otherwise", "b$", "ab\n", false, false, true, false, {true, {}, {}}},
        {"dot never matches a line feed", "a.b", "a\nb a\rb", false, true, true, false, {true, {"a\rb"}, {}}},
        {"dot never matches a line feed without multiline", "a.b", "a\nb", false, false, true, false, {true, {}, {}}},
        {"two empty groups", "x()()", "x", false, true, true, false, {true, {"x"}, {"", ""}}},
        {"group that took no part", "(a)|(b)", "b", false, true, true, false, {true, {"b"}, {"", "b"}}},
        {"global finds all", "\\d+", "1 22 333", false, true, true, false, {true, {"1", "22", "333"}, {}}},
        {"first only without global", "\\d+", "1 22 333", false, true, false, false, {true, {"1"}, {}}},
        {"empty matches step on", "a*", "baa", false, true, true, false, {true, {"", "aa", ""}, {}}},
        {"lazy quantifier",
         "<b>(.*?)</b>",
         "<b>1</b><b>2</b>",
         false,
         true,
         true,
         false,
         {true, {"<b>1</b>", "<b>2</b>"}, {"1"}}},
        {"word class is ascii only", "\\w+", Gbk("ab中文cd"), false, true, true, false, {true, {"ab", "cd"}, {}}},
        {"one dot is one two-byte character", "^.$", Gbk("中"), false, true, true, false, {true, {Gbk("中")}, {}}},
        {"chinese in the pattern",
         Gbk("第(\\d+)章"),
         Gbk("第12章"),
         false,
         true,
         true,
         false,
         {true, {Gbk("第12章")}, {"12"}}},
        {"quote marker on", "a" + kQuote + "b", "a\"b", false, true, true, true, {true, {"a\"b"}, {}}},
        {"quote marker off matches itself",
         "a" + kQuote + "b",
         "a\"b " + ("a" + kQuote + "b"),
         false,
         true,
         true,
         false,
         {true, {"a" + kQuote + "b"}, {}}},
        {"unicode escape as javascript reads it",
         "\\u4e2d",
         Gbk("中"),
         false,
         true,
         true,
         false,
         {true, {Gbk("中")}, {}}},
        {"back-reference to an unset group matches empty",
         "(a)?b\\1",
         "b",
         false,
         true,
         true,
         false,
         {true, {"b"}, {""}}},
        {"invalid gbk reads as one replacement character on both sides",
         "\x81",
         "a\x81\xFF",
         false,
         true,
         true,
         false,
         {true, {"?"}, {}}},
        {"empty pattern matches everywhere", "", "ab", false, true, true, false, {true, {"", "", ""}, {}}},
        {"zero byte ends the subject", "b", std::string("a\0b", 3), false, true, true, false, {true, {}, {}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so that no result is carried over from the row before.
        RegexObject regex;
        EXPECT_EQ(
            RunAndRead(regex, row.pattern, row.subject, row.caseSensitive, row.multiline, row.global, row.quoteMarker),
            row.expected);
    }
}

TEST(RegexObject, ReadsOutOfRangeGiveNothing)
{
    RegexObject regex;
    // Leaves two matches of two groups each. The reads below go one past the end and to 0, which
    // is out of range as well: group 0 does not mean the whole match.
    ASSERT_TRUE(regex.Execute("(a)(b)", "ab ab"));
    EXPECT_EQ(regex.SubMatchCount(), 2);
    EXPECT_EQ(regex.SubMatchText(1, 3), "");
    EXPECT_EQ(regex.SubMatchText(1, 0), "");
    EXPECT_EQ(regex.SubMatchText(3, 1), "");
    EXPECT_EQ(regex.MatchText(0), "");
    EXPECT_EQ(regex.MatchText(3), "");
    EXPECT_EQ(regex.MatchText(2), "ab");
}

TEST(RegexObject, FreshObjectReadsEmpty)
{
    const RegexObject regex;
    // A value no read would give here. It must still be 42 at the end, because a read that finds
    // nothing leaves the caller's position untouched.
    int position = 42;
    EXPECT_EQ(regex.PatternText(), "");
    EXPECT_EQ(regex.Replace("x"), "");
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.MatchText(1, &position), "");
    EXPECT_EQ(regex.SubMatchText(1, 1, &position), "");
    EXPECT_EQ(regex.SubMatchCount(), 0);
    EXPECT_EQ(position, 42);
}

TEST(RegexObject, FailedExecuteForgetsTheEarlierMatches)
{
    RegexObject regex;
    // The first run must succeed and leave a match behind, or the checks after the failing run
    // would prove nothing.
    ASSERT_TRUE(regex.Execute("(a)", "a"));
    EXPECT_FALSE(regex.Execute("(", "a"));
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.SubMatchText(1, 1), "");
    EXPECT_EQ(regex.Replace("x"), "");
    EXPECT_EQ(regex.PatternText(), "(") << "the object keeps the pattern it was given";
}

TEST(RegexObject, PatternTextShowsTheQuoteReplacement)
{
    RegexObject regex;
    // The subject is empty and the result ignored, since the pattern's text is kept whether or not
    // anything matches.
    regex.Execute("id=" + kQuote, "", {.quoteMarker = true});
    EXPECT_EQ(regex.PatternText(), "id=\"");
}

TEST(RegexObject, Replace)
{
    struct Case
    {
        const char* name;
        Text pattern;
        bool global;
        Text replacement;
        Text expected;
    };
    // For "$2$1$$" the match "foo" has the groups "f" and "oo", which gives "oof$"; "$$" is one
    // dollar sign. In the third row $& is "bor", $` the text before it, "foo ", and $' the empty
    // text after it. With a single group "$2$1" keeps "$2" as written and adds "o", so "foo"
    // becomes "f$2oo".
    const Case cases[] = {
        {"all matches", "o", true, "0", "f00 b0r"},
        {"first only", "o", false, "0", "f0o bor"},
        {"groups and dollars", "(\\w)(\\w+)", true, "$2$1$$", "oof$ orb$"},
        {"whole, before and after", "bor", true, "[$&|$`|$']", "foo [bor|foo |]"},
        {"group number past the groups stays text", "(o)", false, "$2$1", "f$2oo bor"},
        {"empty replacement", "o", true, "", "f br"},
        {"chinese", "b", true, Gbk("中"), Gbk("foo 中or")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RegexObject regex;
        // Replace takes only the replacement; the subject and the choice between first and all
        // matches come from this call.
        ASSERT_TRUE(regex.Execute(row.pattern, "foo bor", {.global = row.global}));
        EXPECT_EQ(regex.Replace(row.replacement), row.expected);
    }
}

TEST(RegexObject, PositionsCountBytesOfTheGbkSubject)
{
    struct Case
    {
        const char* name;
        Text subject;
        int match;
        int wholeAt;
        int groupAt;
    };
    // A Chinese character counts as two bytes. In "中中abc abc" the first a is at 4 and the first
    // "bc" at 5; the second comes four bytes later, at 9. In "abc第一章abc" it is 3 + 6 + 1 = 10.
    // Counting characters would give 3, 7 and 7 instead.
    const Case cases[] = {
        {"ascii subject", "aabc abc", 1, 2, 2},
        {"ascii subject, later match", "aabc abc", 2, 6, 6},
        {"chinese before the first match", Gbk("中中abc abc"), 1, 5, 5},
        // The same text earlier in the subject must not be taken for the later match.
        {"chinese before a later match", Gbk("中中abc abc"), 2, 9, 9},
        {"chinese between the matches", Gbk("abc第一章abc"), 2, 10, 10},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RegexObject regex;
        ASSERT_TRUE(regex.Execute("(b)c", row.subject));
        // No real position is negative, so a call that failed to write one would show.
        int position = -7;
        EXPECT_EQ(regex.MatchText(row.match, &position), "bc");
        EXPECT_EQ(position, row.wholeAt);
        // Cuts the subject at the reported position, which proves the offset fits the caller's own
        // bytes and not just the number in the table.
        EXPECT_EQ(row.subject.substr(static_cast<std::size_t>(position), 2), "bc");
        EXPECT_EQ(regex.SubMatchText(row.match, 1, &position), "b");
        EXPECT_EQ(position, row.groupAt);
    }
}

TEST(RegexObject, CopiesShareTheResults)
{
    RegexObject regex;
    regex.Execute("(\\d)", "7");
    // The copy must keep the results of the first run. The next Execute gives the original new
    // results and must not change those the copy holds.
    const RegexObject copy = regex;
    regex.Execute("x", "y");
    EXPECT_EQ(copy.SubMatchText(1, 1), "7");
    EXPECT_EQ(regex.MatchCount(), 0);
}

TEST(RegexObject, RunawayPatternsEndAsFailedExecute)
{
    // The "!" at the end spoils each attempt after the whole run of a's has been taken. The engine
    // then tries other ways to split the run between the inner and the outer repeat, and their
    // number grows exponentially with its length.
    const Text as = Text(10000, 'a') + "!";
    for (const Text& pattern : {Text("(a+)+$"), Text("^(\\w+\\s?)*$"), Text("(a|aa)+[bc]")}) {
        SCOPED_TRACE(pattern);
        // No budget is set here, so the stop has to come from the limit that applies without one.
        RegexObject regex;
        EXPECT_FALSE(regex.Execute(pattern, as)) << "the match limit stops the backtracking";
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.SubMatchCount(), 0);
        EXPECT_EQ(regex.SubMatchText(1, 1), "");
    }
}

// The engine's own limits count afresh at each start position: these took minutes, or
// gigabytes, on a page of a few kilobytes before one search had a bound of its own.
// The budget's check stands after the plain characters a pattern begins with; what it
// matches must be what the pattern alone matches, quantifiers and alternatives included.
TEST(RegexObject, TheBudgetsCheckChangesNoMatch)
{
    // In "ab*c" the star belongs to the b; a check put between the two would be repeated in its
    // place. "abc|x" must still find the x, which does not begin with the plain characters.
    // "(*LIMIT_MATCH=1000)" has to stay at the very front, the only place where PCRE reads such
    // settings. The blank and the "#" in "a b#c" are plain characters too.
    const struct
    {
        const char* pattern;
        const char* subject;
        const char* match; ///< "" for none
    } rows[] = {
        {"ab*c", "xabbbc", "abbbc"},
        {"abc*", "abccc", "abccc"},
        {"ab{2}c", "abbc abc", "abbc"},
        {"ab?c", "ac", "ac"},
        {"abc", "xxabc", "abc"},
        {"ABC", "xabc", "abc"},
        {"abc|x", "zx", "x"},
        {"a b#c", "xa b#c", "a b#c"},
        {"<em class=\"time\">(.*?)</em>", "<em class=\"time\">12:00</em>", "<em class=\"time\">12:00</em>"},
        {"(*LIMIT_MATCH=1000)ab+", "abbb", "abbb"},
        {"xyz", "abc", ""},
    };
    for (const auto& row : rows) {
        RegexObject regex;
        regex.SetBudget({.time = std::chrono::milliseconds(500)});
        regex.Execute(row.pattern, row.subject);
        // An empty error shows that the pattern compiled, which MatchCount alone would not: it is
        // 0 both for no match and for a broken pattern.
        EXPECT_EQ(regex.ErrorText(), "") << row.pattern;
        EXPECT_EQ(regex.MatchCount() > 0 ? regex.MatchText(1) : Text(), row.match) << row.pattern;
    }
}

TEST(RegexObject, OneSearchHasABudgetAcrossEveryStartPosition)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char* name;
        Text pattern;
        Text subject;
    };
    // Runs of x that end short of the y, which stands only at the very end, so the engine
    // cannot rule a start position out before trying it.
    Text runs;
    // A round adds 19 bytes, so 790 rounds make 15,010. Each x can be taken by either alternative,
    // so a run of 18 can be matched in 2^18 = 262,144 ways before a start position is given up.
    while (runs.size() < 15000)
        runs += Text(18, 'x') + "a";
    // The first three patterns would match at the final y, since what stands before their y may be
    // empty; the budget has to end the search before it gets there. In the second, two repeats of
    // up to 1,500 can share a long run in about two million ways at a single start position.
    const Case cases[] = {
        {"alternation under a counted repeat", "(?:x|x){0,18}y", runs + "y"},
        {"two long counted repeats", "x{0,1500}x{0,1500}y", Text(100000, 'x') + "-y"},
        {"two thousand empty groups",
         "(?:" +
             [] {
                 // The groups take no characters, but every x has to pass through all two thousand
                 // of them.
                 Text groups;
                 for (int i = 0; i < 2000; ++i)
                     groups += "()";
                 return groups;
             }() +
             "x)*y",
         Text(20000, 'x') + "-y"},
        {"plain characters first, then a costly search after each of them", "ab(x+x+)+y",
         [] {
             // 2,000 blocks of 23 bytes. The plain "ab" is found in each of them, and each time a
             // new costly search begins, so the time must be counted across all of them together.
             Text text;
             while (text.size() < 46000)
                 text += "ab" + Text(20, 'x') + "-";
             return text + "y";
         }()},
        {"plain characters begin only the first alternative", "qq|(x+x+)+y",
         [] {
             // "qq" does not occur in this text. A check that stood only behind it would never
             // run, while the second alternative does all the work.
             Text text;
             while (text.size() < 46000)
                 text += Text(20, 'x') + "-";
             return text + "y";
         }()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RegexObject regex;
        // Has to come before Execute, since it bounds the search that follows.
        regex.SetBudget({.time = 500ms});
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(regex.Execute(row.pattern, row.subject));
        const auto took = std::chrono::steady_clock::now() - started;
        // Execute returns false for a broken pattern as well. GaveUp together with an empty
        // ErrorText tells that the pattern was good and the budget ran out.
        EXPECT_TRUE(regex.GaveUp());
        EXPECT_EQ(regex.ErrorText(), "") << "it compiled";
        // Six times the budget, which leaves room for a slow machine and still catches a search
        // that runs on.
        EXPECT_LT(took, 3s);
    }

    // Already set when the search starts. The budget holds a pointer to it, so it has to outlive
    // the Execute call. The pattern finds nothing in this subject, which alone would make Execute
    // return true; the false below comes from the cancelling.
    std::atomic<bool> cancel{true};
    RegexObject cancelled;
    cancelled.SetBudget({.cancel = &cancel});
    EXPECT_FALSE(cancelled.Execute("x+y", Text(1000, 'x') + "-y"));
    EXPECT_TRUE(cancelled.GaveUp());

    RegexObject fine;
    fine.SetBudget({.time = 500ms});
    EXPECT_TRUE(fine.Execute("(*LIMIT_MATCH=1000000)b+", "aabbb")) << "opening settings still work";
    EXPECT_EQ(fine.MatchText(1), "bbb");
    EXPECT_FALSE(fine.GaveUp());
    RegexObject broken;
    EXPECT_FALSE(broken.Execute("ab(", "ab"));
    EXPECT_FALSE(broken.GaveUp());
    // "ab(" is three bytes long and the missing parenthesis is noticed at its end, hence offset 3.
    // A pattern that does not compile is an error and does not count as giving up.
    EXPECT_NE(broken.ErrorText().find("offset 3"), std::string::npos) << broken.ErrorText();
}

TEST(RegexObject, BookPagePatternOverPageFixtures)
{
    // The pattern the book check runs, with its quote markers.
    const Text pattern = "target=" + kQuote + "_blank" + kQuote + ">(.*?)</a><i>&#183;</i><em class=" + kQuote +
                         "time" + kQuote + ">(.*?)</em>";
    // Two links fit the pattern, one per line. The lazy groups stop at the first "</a>" and
    // "</em>", and as a dot does not cross a line feed, neither match can run into the other.
    // "&#183;" is matched as it is written, because the pattern runs over the undecoded page.
    const Text page = Gbk("<html><head><meta charset=\"gbk\"></head><body>\r\n"
                          "<div class=\"update\"><a href=\"/chapter/1\" target=\"_blank\">第八百章 终局</a>"
                          "<i>&#183;</i><em class=\"time\">2026-12-15 20:00</em></div>\r\n"
                          "<a target=\"_blank\">第七百九十九章</a><i>&#183;</i><em class=\"time\">昨天</em>\r\n"
                          "</body></html>");
    RegexObject regex;
    ASSERT_TRUE(regex.Execute(pattern, page, {.quoteMarker = true}));
    ASSERT_EQ(regex.SubMatchCount(), 2);
    EXPECT_EQ(regex.MatchCount(), 2);
    EXPECT_EQ(regex.SubMatchText(1, 1), Gbk("第八百章 终局"));
    EXPECT_EQ(regex.SubMatchText(1, 2), "2026-12-15 20:00");

    RegexObject none;
    // A page with a changed layout is no failure: Execute succeeds, and the caller learns from the
    // count of 0, not 2, that nothing was found.
    ASSERT_TRUE(none.Execute(pattern, Gbk("<html>改版了</html>"), {.quoteMarker = true}));
    EXPECT_EQ(none.SubMatchCount(), 0);
}

TEST(RegexObject, CharsetPatternOverPageHeads)
{
    struct Case
    {
        const char* name;
        Text head;
        Text charset;
    };
    // "META" is found because case is folded by default. The optional [^\w] takes the quote before
    // "UTF-8", and the group stops at the closing one, which is neither a word character nor a
    // hyphen. A line feed between "<meta" and "charset" ends the search, as the dot does not match
    // it.
    const Case cases[] = {
        {"html5 utf-8", "<!doctype html><META charset=\"UTF-8\"><title>x</title>", "UTF-8"},
        {"http-equiv gbk", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />", "gbk"},
        {"unquoted gb2312", "<meta charset=gb2312>", "gb2312"},
        {"no meta", "<html><body>charset=utf-8</body></html>", ""},
        {"meta split over lines is not found", "<meta\ncharset=utf-8>", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RegexObject regex;
        // Holds for the rows without a charset too, because no match still counts as executed; the
        // group then reads as empty.
        ASSERT_TRUE(regex.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", row.head));
        EXPECT_EQ(regex.SubMatchText(1, 1), row.charset);
    }
}

TEST(RegexObject, HugeSubject)
{
    Text subject;
    subject.reserve(50u << 20);
    const Text line = Gbk("<li>第一章 风起云涌</li>\r\n");
    // A line is 26 bytes long, so 2,016,492 of them fit below 50 MiB. None contains "<em>", and
    // the one match stands behind them all, so the search has to cross the whole text without
    // meeting a limit.
    while (subject.size() + line.size() < (50u << 20))
        subject += line;
    subject += "<em>end</em>";
    RegexObject regex;
    ASSERT_TRUE(regex.Execute("<em>(.*?)</em>", subject));
    EXPECT_EQ(regex.SubMatchText(1, 1), "end");
}

} // namespace
} // namespace qw
