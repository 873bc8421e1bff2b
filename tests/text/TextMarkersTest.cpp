/*
 * Checks the functions that split, cut out and replace parts of a text by marker. They walk GBK
 * text by characters, so a marker byte that is the second half of a character is not a match. Each
 * table row gives the inputs and the exact result; a missing marker yields an empty text, or the
 * unchanged text for ReplaceText.
 */
#include "text/TextMarkers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw {
namespace {

struct SplitCase
{
    const char* name;
    std::string text;
    std::string separator;
    int maxCount;
    std::vector<std::string> expected;
};

TEST(SplitNonEmpty, Table)
{
    // The limit counts pieces before the empty ones are dropped: "a,,b" with limit 2 covers "a"
    // and "", which leaves just "a". Zero means no limit. After a match the scan resumes behind
    // it, so "aaa" split by "aa" gives "" and "a".
    const SplitCase cases[] = {
        {"crlf lines with blank lines", "a\r\n\r\nb\r\n", "\r\n", 0, {"a", "b"}},
        {"empty separator means comma and the limit counts empty pieces", "a,,b", "", 2, {"a"}},
        {"no limit keeps all non-empty pieces", "a,,b", ",", 0, {"a", "b"}},
        {"limit equal to the pieces", "a,b,c", ",", 3, {"a", "b", "c"}},
        {"limit drops the rest", "a,b,c", ",", 2, {"a", "b"}},
        {"negative limit gives nothing", "a,b", ",", -1, {}},
        {"empty text", "", ",", 0, {}},
        {"blanks only are kept", "  ", ",", 0, {"  "}},
        {"leading separator", ",a", ",", 0, {"a"}},
        {"no separator at all", "abc", ",", 0, {"abc"}},
        {"separator inside a character is not one", "\x81,x,y", ",", 0, {"\x81,x", "y"}},
        {"multi-byte separator", "a--b--", "--", 0, {"a", "b"}},
        {"separator overlap walks past it", "aaa", "aa", 0, {"a"}},
    };
    for (const SplitCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Old content must be replaced, not added to.
        std::vector<Text> pieces = {"stale"};
        const int count = SplitNonEmpty(row.text, row.separator, row.maxCount, pieces);
        EXPECT_EQ(pieces, row.expected);
        EXPECT_EQ(count, static_cast<int>(row.expected.size()));
    }
}

struct MarkerCase
{
    const char* name;
    std::string text;
    std::string marker;
    // Positions count from 1, and the sign chooses the direction of the search.
    int start;
    std::string before;
    std::string after;
};

TEST(TextBeforeAndAfter, Table)
{
    // For "a--b--c" (L = 7): occurrences at 2 and 5.
    const MarkerCase cases[] = {
        {"defaults", "a--b--c", "--", 0, "a", "c"},
        {"missing marker", "abc", "--", 0, "", ""},
        {"marker ends the text", "abc--", "--", 0, "abc", ""},
        {"marker starts the text", "--abc", "--", 0, "", "abc"},
        {"start 3 skips the first", "a--b--c", "--", 3, "a--b", "b--c"},
        {"start 6 finds nothing before, after the first within 1 byte", "a--b--c", "--", 6, "", ""},
        {"start 4 ends region before the second (after)", "a--b--c", "--", 4, "a--b", "b--c"},
        {"start -1 swaps the occurrences", "a--b--c", "--", -1, "a--b", "b--c"},
        {"start -2 leaves out two bytes", "a--b--c", "--", -2, "a", "b--c"},
        {"start -3 leaves out three bytes", "a--b--c", "--", -3, "a", "c"},
        {"start -5 searches from position 5", "a--b--c", "--", -5, "", "c"},
        {"start -6 is past both for after", "a--b--c", "--", -6, "", ""},
        {"huge negative start", "a--b--c", "--", -2147483647 - 1, "", ""},
        {"huge positive start", "a--b--c", "--", 2147483647, "", ""},
        {"trail byte backslash is no marker", "\x81\\x\\y", "\\", 0, "\x81\\x", "y"},
    };
    // With start 0, TextBefore cuts at the first occurrence and TextAfter at the last. A positive
    // start moves TextBefore's search forward and takes that many bytes off the end of TextAfter's
    // region: at 3, the former finds the marker at 5 and gives "a--b", the latter looks in "a--b",
    // finds the one at 2 and gives "b--c". A negative start swaps these roles: at -3, TextBefore
    // looks in the first four bytes and gives "a", while TextAfter searches from 3 and gives "c".
    for (const MarkerCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextBefore(row.text, row.marker, row.start), row.before);
        EXPECT_EQ(TextAfter(row.text, row.marker, row.start), row.after);
    }
}

TEST(TextBeforeAndAfter, IgnoreCase)
{
    EXPECT_EQ(TextBefore("keyXvalue", "x", 0, true), "key");
    EXPECT_EQ(TextAfter("keyXvalue", "x", 0, true), "value");
    // Letter case counts by default, so "x" is missing here.
    EXPECT_EQ(TextBefore("keyXvalue", "x"), "");
}

struct BetweenCase
{
    const char* name;
    std::string text;
    std::string left;
    std::string right;
    int start;
    std::string expected;
};

TEST(TextBetween, Table)
{
    // Stands for a double quote inside a marker, also as part of a longer one: "id=" followed by
    // it matches id=".
    const std::string quoteMarker = "#\xD2\xFD\xBA\xC5"; // #引号
    // The right marker is sought behind the left one, so "]x[" has no match. Empty markers differ:
    // an empty left one means the front of the text, an empty right one gives nothing. In "[a][b]"
    // a start of 2 passes the bracket at 1 and finds the one at 4.
    const BetweenCase cases[] = {
        {"blank after the colon is kept", "Set-Cookie: a=1; path=/", "Set-Cookie:", ";", 0, " a=1"},
        {"quote marker stands for a quote", "a\"x\"", quoteMarker, quoteMarker, 0, "x"},
        {"quote marker inside a longer marker", "id=\"42\";", "id=" + quoteMarker, quoteMarker + ";", 0, "42"},
        {"right marker only before the left", "]x[", "[", "]", 0, ""},
        {"adjacent markers", "[]", "[", "]", 0, ""},
        {"missing left", "abc", "[", "]", 0, ""},
        {"start skips an early pair", "[a][b]", "[", "]", 2, "b"},
        {"empty right marker gives nothing", "[abc", "[", "", 0, ""},
        {"empty left marker starts at the front", "abc]", "", "]", 0, "abc"},
    };
    for (const BetweenCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextBetween(row.text, row.left, row.right, row.start), row.expected);
    }
}

} // namespace
} // namespace qw

namespace qw {
namespace {

TEST(ReplaceText, Table)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string sought;
        std::string replacement;
        bool ignoreCase;
        std::string expected;
    };
    // Replacing goes on behind each match: "aaa" with "aa" turned into "b" leaves one "a", giving
    // "ba". An empty sought text matches nothing, so the text comes back as it was.
    const Case cases[] = {
        {"every occurrence", "a-b-c", "-", "+", false, "a+b+c"},
        {"letter case ignored when asked", "Cookie:a; cookie:b", "COOKIE:", "", true, "a; b"},
        {"letter case kept otherwise", "Cookie:a; cookie:b", "cookie:", "", false, "Cookie:a; b"},
        {"never inside a character", "\x81\\x\\", "\\", "/", false, "\x81\\x/"},
        {"empty sought changes nothing", "abc", "", "x", false, "abc"},
        {"no overlap", "aaa", "aa", "b", false, "ba"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplaceText(row.text, row.sought, row.replacement, row.ignoreCase), row.expected);
    }
}

} // namespace
} // namespace qw
