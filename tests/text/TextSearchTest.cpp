#include "text/TextSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qw {
namespace {

struct FindCase
{
    const char* name;
    std::string text;
    std::string sought;
    int start;
    bool ignoreCase;
    int expected;
};

TEST(FindText, Table)
{
    const FindCase cases[] = {
        {"plain hit", "hello world", "world", 1, false, 7},
        {"first of two", "abab", "ab", 1, false, 1},
        {"from a start", "abab", "ab", 2, false, 3},
        {"start below one counts as one", "abab", "ab", -7, false, 1},
        {"start past the end", "abc", "c", 4, false, -1},
        {"start at last byte", "abc", "c", 3, false, 3},
        {"missing", "abc", "d", 1, false, -1},
        {"sought longer than text", "ab", "abc", 1, false, -1},
        {"backslash in a trail byte is skipped", "\x81\x5C\x5C", "\\", 1, false, 3},
        {"trail byte never starts a hit",
         "\xB1\x41"
         "A",
         "A", 1, false, 3},
        {"two-byte characters match whole", "\xD6\xD0\xCE\xC4", "\xCE\xC4", 1, false, 3},
        {"straddling two characters is no hit", "\xD6\xD0\xCE\xC4", "\xD0\xCE", 1, false, -1},
        {"start inside a character walks from there", "\xD6\xD0\xCE\xC4", "\xD0\xCE", 2, false, 2},
        {"long run of lead bytes keeps parity", "\x81\x81\x81\x81\x81\x5C", "\\", 1, false, -1},
        {"even run of lead bytes", "\x81\x81\x81\x81\x5C", "\\", 1, false, 5},
        {"lead byte at the very end is a candidate", "ab\x81", "\x81", 1, false, 3},
        {"ignore case folds ascii letters", "Hello WORLD", "world", 1, true, 7},
        {"case matters without the flag", "Hello WORLD", "world", 1, false, -1},
        {"ignore case respects characters", "\x81\x5C\x5C", "\\", 1, true, 3},
        {"ignore case never folds other bytes", "\xC1\xC2", "\xE1\xE2", 1, true, -1},
        {"empty sought on text", "abcdef", "", 1, false, 1},
        {"empty sought from start five", "abcdef", "", 5, false, 1},
        {"empty sought on empty text", "", "", 1, false, -1},
        {"empty sought past the end", "abc", "", 4, false, -1},
    };
    for (const FindCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindText(row.text, row.sought, row.start, row.ignoreCase), row.expected);
    }
}

struct FromEndCase
{
    const char* name;
    std::string text;
    std::string sought;
    std::optional<int> limit;
    int expected;
};

TEST(FindTextFromEnd, Table)
{
    const FromEndCase cases[] = {
        {"whole text without limit", "abab", "ab", std::nullopt, 3},
        {"limit of length plus one is the whole text", "abab", "ab", 5, 3},
        {"limit of length leaves out the last byte", "abab", "ab", 4, 1},
        {"limit larger than the text", "abab", "ab", 100, 3},
        {"limit of one leaves nothing", "abab", "ab", 1, -1},
        {"negative limit leaves nothing", "abab", "ab", -3, -1},
        {"overlapping occurrences", "aaaa", "aa", std::nullopt, 3},
        {"trail byte is not a backslash", "a\\\x81\x5C", "\\", std::nullopt, 2},
        {"missing", "abc", "x", std::nullopt, -1},
        {"empty sought on non-empty region", "abc", "", 2, 1},
        {"empty sought on empty region", "abc", "", 1, -1},
    };
    for (const FromEndCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindTextFromEnd(row.text, row.sought, row.limit), row.expected);
    }
}

TEST(FindTextFromEnd, IgnoreCaseFindsLastFoldedHit)
{
    EXPECT_EQ(FindTextFromEnd("aB-Ab-ab", "AB", std::nullopt, true), 7);
    EXPECT_EQ(FindTextFromEnd("aB-Ab-ab", "AB", std::nullopt, false), -1);
}

TEST(FindText, HugeTextOfTwoByteCharacters)
{
    // A megabyte of 81 5C pairs: every 5C is a trail byte, only the final one is real.
    std::string text;
    for (int i = 0; i < 512 * 1024; ++i)
        text += "\x81\x5C";
    text += "\\";
    EXPECT_EQ(FindText(text, "\\"), static_cast<int>(text.size()));
    EXPECT_EQ(FindTextFromEnd(text, "\\"), static_cast<int>(text.size()));
}

} // namespace
} // namespace qw
