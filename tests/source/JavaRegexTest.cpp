/*
 * Checks a regex class that accepts Java's dialect and runs it on PCRE2. PcrePattern rewrites the
 * pattern's text, Compile gives an empty optional and a reason when it refuses one, and
 * MatchesWhole or Find then run it on a subject. Find fills the groups that Expand later puts into
 * a replacement.
 */
#include "source/JavaRegex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qw {
namespace {

TEST(JavaRegex, TheDialectAsSourcesWriteIt)
{
    struct Case
    {
        const char* pattern;
        const char* subject;
        // False stands for two outcomes: the pattern was refused, or it compiled and the whole
        // subject did not match.
        bool matches;
    };
    const Case cases[] = {
        {"\\u7b2c\\d+\\u7ae0", "第12章", true},
        {"\\p{IsHan}+", "书名", true},
        {"\\p{IsHan}+", "abc", false},
        {"\\d+", "１２", true}, // Unicode's classes, as on Android
        {"\\s", "\u3000", true},
        {"\\w+", "书名", true},
        {"\\p{Alpha}+", "书名", true},
        {"\\p{IsAlphabetic}+", "书名", true},
        {"\\p{Digit}+", "١٢", true},
        {"\\P{Space}+", "a b", false},
        {"\\p{Punct}", "，", true},
        {"\\p{InCJKUnifiedIdeographs}", "书", false}, // refused: a block
        {"\\p{javaLowerCase}", "a", false},           // refused
        {"\\p{Alnum}", "a", false},                   // refused
        {"a.b", "a\nb", false},
        {"a.b", "a\u2028b", false},
        {"a|ab", "ab", true}, // the whole text, backtracking into the alternative
        {"(?i)ABC", "abc", true},
        {"[a-z&&[^x]]+", "abc", false}, // refused: does not compile
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.pattern);
        const std::optional<JavaRegex> regex = JavaRegex::Compile(row.pattern);
        // The optional is tested first, as a refused pattern leaves no regex to call.
        EXPECT_EQ(regex && regex->MatchesWhole(row.subject), row.matches);
    }
    std::string error;
    EXPECT_FALSE(JavaRegex::Compile("[a&&b]", &error));
    EXPECT_NE(error.find("intersection"), std::string::npos) << error;
    EXPECT_FALSE(JavaRegex::Compile("\\p{javaLowerCase}", &error));
    EXPECT_NE(error.find("a property PCRE2 does not have"), std::string::npos) << error;
    EXPECT_FALSE(JavaRegex::Compile("(", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(PcrePattern("\\u00e9\\p{IsLatin}\\\\u"), "\\x{00e9}\\p{Latin}\\\\u") << "an escaped backslash stays";
}

TEST(JavaRegex, ReplacementsAsJavaWritesThem)
{
    // Groups are numbered by their opening brackets: 1 is "ch", the whole heading, 2 its digits,
    // and 3 the optional "x", which this subject lacks.
    const std::optional<JavaRegex> regex = JavaRegex::Compile("(?<ch>第(\\d+)章)(x)?");
    ASSERT_TRUE(regex);
    const std::string subject = "卷一 第12章 雨";
    JavaRegex::Groups groups;
    // The groups belong to this subject, so Expand below must be given the same one.
    ASSERT_EQ(regex->Find(subject, 0, groups), JavaRegex::Found::Match);
    EXPECT_EQ(regex->GroupCount(), 3);
    EXPECT_EQ(regex->GroupNumber("ch"), 1);
    EXPECT_EQ(regex->GroupNumber("none"), -1);
    struct Case
    {
        const char* replacement;
        std::optional<std::string> expanded; ///< absent: Java throws
    };
    const Case cases[] = {
        {"[$1]", "[第12章]"}, {"$2-${ch}", "12-第12章"}, {"$21", "121"}, // "21" is no group: "2" then "1"
        {"$3", ""},                                                      // a group that took no part gives nothing
        {"\\$1", "$1"},                                                  // an escaped dollar
        {"$4", std::nullopt}, {"${nope}", std::nullopt}, {"$x", std::nullopt}, {"end\\", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.replacement);
        // Compares optionals, so an empty expansion ("$3") stays distinct from a refused one
        // ("$4").
        EXPECT_EQ(regex->Expand(row.replacement, subject, groups), row.expanded);
    }
}

} // namespace
} // namespace qw
