/*
 * Pins down how header and cookie text is trimmed, split, normalised, searched and merged, and how
 * bytes become Base64. Most tests walk a table of named rows, give each input to one function and
 * compare the result with the exact expected text. Many rows fix behaviour that a tidier rewrite
 * would easily change, such as case-sensitive lookups, separators that need their space, and
 * double-byte characters that must not be cut in half. Each test builds its own data, so they can
 * run in any order.
 */
#include "http/HeaderText.h"
#include "http/Base64.h"
#include "http/CookieText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw {
namespace {

TEST(TrimSpaces, Table)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The full-width space is the byte pair A1 A1, and trimming has to respect character
    // boundaries. In B0 A1 A1 the first two bytes form one character, so the A1 A1 at the end is
    // no space; a trim that compared bytes from the end would leave a lone B0.
    const Case cases[] = {
        {"ascii spaces", "  a b  ", "a b"},
        {"full-width spaces",
         "\xA1\xA1"
         "a\xA1\xA1",
         "a"},
        {"mixed", " \xA1\xA1 a \xA1\xA1 ", "a"},
        {"tabs and line breaks stay", "\ta\r\n", "\ta\r\n"},
        {"A1 A1 inside a character pair is not a space", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"only spaces", " \xA1\xA1 ", ""},
        {"empty", "", ""},
    };
    for (const Case& row : cases) {
        // Adds the row's name to a failure message; EXPECT_EQ does not stop the loop, so the
        // remaining rows are still checked.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrimSpaces(row.text), row.expected);
    }
}

TEST(SplitItems, Table)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string separator;
        std::vector<std::string> expected;
    };
    // An empty piece is kept at the start or in the middle but not after the last separator: "a; ;
    // b; " gives a, an empty item and b. Byte 81 takes the semicolon after it as the second half
    // of one character, so "\x81; x; y" is split only at the later separator.
    const Case cases[] = {
        {"empty items kept, last empty piece not", "a; ; b; ", "; ", {"a", "", "b"}},
        {"empty text", "", "; ", {}},
        {"no separator", "abc", "; ", {"abc"}},
        {"leading separator", "; a", "; ", {"", "a"}},
        {"never inside a character", "\x81; x; y", "; ", {"\x81; x", "y"}},
        {"crlf lines", "a\r\n\r\nb\r\n", "\r\n", {"a", "", "b"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SplitItems(row.text, row.separator), row.expected);
    }
}

TEST(NormalizeHeaderNames, Table)
{
    struct Case
    {
        const char* name;
        std::string block;
        std::string expected;
    };
    // Lines without a colon disappear, and the rest are joined by CR LF with none at the end. Only
    // the first letter of each dash-separated part of the name is raised; nothing is lowered, so
    // cache-CONTROL becomes Cache-CONTROL. The value keeps its case and spacing.
    const Case cases[] = {
        {"bare and empty lines dropped, spacing kept", "user-agent: x\r\nfoo\r\n\r\ncontent-type:a/b\r\n",
         "User-Agent: x\r\nContent-Type:a/b"},
        {"every part of the name", "x-requested-with: y", "X-Requested-With: y"},
        {"rest of a part not lowered", "cache-CONTROL: no", "Cache-CONTROL: no"},
        {"capitals unchanged", "ACCEPT: */*", "ACCEPT: */*"},
        {"empty name unchanged", ":odd", ":odd"},
        {"value untouched", "a: b-c d-e", "A: b-c d-e"},
        {"repeated and trailing dashes", "a--b-: v", "A--B-: v"},
        {"lead byte first stays", "\xB1\xEA-x: 1", "\xB1\xEA-X: 1"},
        {"empty block", "", ""},
        {"only colon-less lines", "foo\r\nbar", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NormalizeHeaderNames(row.block), row.expected);
    }
    EXPECT_EQ(CapitalizeFirst("abc"), "Abc");
    EXPECT_EQ(CapitalizeFirst(""), "");
    EXPECT_EQ(CapitalizeFirst("aBC"), "ABC");
}

TEST(FindHeaderValue, Table)
{
    struct Case
    {
        const char* name;
        std::string block;
        std::string header;
        std::string expected;
    };
    // The match needs the exact case and a colon followed by a space. The first line that begins
    // with the name settles the search, even if it is a longer name: Connection-X hides the
    // Connection line below it and the result is empty. Within the chosen line the last occurrence
    // counts, hence "b" in the last row.
    const Case cases[] = {
        {"second line", "Accept: */*\r\nConnection: keep-alive", "Connection", "keep-alive"},
        {"no space after the colon", "Accept: */*\r\nConnection:keep-alive", "Connection", ""},
        {"prefix line first ends the search", "Connection-X: y\r\nConnection: close", "Connection", ""},
        {"case-sensitive", "connection: close", "Connection", ""},
        {"missing", "Accept: */*", "Connection", ""},
        {"last occurrence in the line", "Connection: a Connection: b", "Connection", "b"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindHeaderValue(row.block, row.header), row.expected);
    }
}

TEST(HeaderLine, NameAndValue)
{
    EXPECT_EQ(HeaderLineName(" Content-Type : text/html; a=b "), "Content-Type");
    EXPECT_EQ(HeaderLineValue(" Content-Type : text/html; a=b "), "text/html; a=b");
    // The line is divided at its first colon, so the one before the port stays in the value, and
    // full-width spaces are trimmed too.
    EXPECT_EQ(HeaderLineValue("Host:\xA1\xA1h:8080\xA1\xA1"), "h:8080");
    EXPECT_EQ(HeaderLineName("no colon"), "");
    EXPECT_EQ(HeaderLineValue("no colon"), "");
}

TEST(CollectResponseCookies, Table)
{
    struct Case
    {
        const char* name;
        std::string headers;
        std::string expected;
    };
    // Each Set-Cookie line gives the text before its first semicolon, and the pieces are joined
    // with "; ". An empty piece still takes its place, so an empty one followed by a=1 gives ";
    // a=1".
    const Case cases[] = {
        {"two lines, lower case ignored",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nset-cookie: c=3\r\n\r\n", "a=1; b=2"},
        {"no attributes: the marker is removed", "Set-Cookie: x=y\r\n", "x=y"},
        {"empty item still counts", "Set-Cookie: ;path=/\r\nSet-Cookie: a=1\r\n", "; a=1"},
        {"full-width space trimmed", "Set-Cookie: \xA1\xA1k=v;\r\n", "k=v"},
        {"no cookies", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Starts with old text to show that the output is replaced, not appended to, even when the
        // headers hold no cookie.
        std::string collected = "stale";
        CollectResponseCookies(row.headers, collected);
        EXPECT_EQ(collected, row.expected);
    }
}

TEST(MergeCookieTexts, Table)
{
    struct Case
    {
        const char* name;
        std::string sent;
        std::string received;
        std::string merged;
    };
    // In the first row b=3 is taken from the received text and c=deleted is dropped; a=1 then
    // follows from the sent text, while b=2 is left out because a newer b exists. A deletion also
    // suppresses the sent cookie of that name, so c=5 against c=deleted leaves nothing.
    const Case cases[] = {
        {"newer wins and comes first", "a=1; b=2", "b=3; c=deleted", "b=3; a=1"},
        {"deletion hides the older cookie", "c=5", "c=deleted", ""},
        {"trailing semicolon", "a=1;", "", "a=1"},
        {"semicolon without a space does not separate", "a=1;b=2", "", "a=1;b=2"},
        {"first of several sent with one name", "a=1; a=2", "", "a=1"},
        {"repeats joined away", "", "a=1; a=1; b=2", "a=1; b=2"},
        {"both empty", "", "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::string sent = row.sent;
        std::string received = row.received;
        EXPECT_EQ(MergeCookieTexts(sent, received), row.merged);
        // Both arguments are passed by reference and must end up holding the merged text as well.
        EXPECT_EQ(sent, row.merged);
        EXPECT_EQ(received, row.merged);
    }
}

TEST(CookieItems, Helpers)
{
    // The name ends at the first equals sign and is trimmed; later equals signs belong to the
    // value.
    EXPECT_EQ(CookieName(" sid =abc=d"), "sid");
    EXPECT_EQ(CookieName("flag"), "flag");
    EXPECT_TRUE(HasCookieNamed({"a=1", "b=2"}, "b"));
    EXPECT_FALSE(HasCookieNamed({"a=1", "b=2"}, "B"));
    EXPECT_EQ(JoinDistinctItems("a=1; a=1; b=2", "; "), "a=1; b=2");
    // Items are compared whole, so two values under one name both stay.
    EXPECT_EQ(JoinDistinctItems("a=1; a=2", "; "), "a=1; a=2");
    EXPECT_EQ(JoinDistinctItems("", "; "), "");
    // With duplicates the index of the last match is returned, here 2 and not 1.
    EXPECT_EQ(IndexOfText({"x", "y", "y"}, "y"), 2);
    EXPECT_EQ(IndexOfText({"x"}, "z"), -1);
}

TEST(Base64Encode, Table)
{
    // The rows from "f" to "foobar" go through every remainder of a length divided by 3: one byte
    // left over ends in two padding signs, two bytes in one, none without padding.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:pass", "dXNlcjpwYXNz"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(Base64Encode(bytes), expected);
    }
    // The explicit length keeps the zero byte, at which a plain literal would end. The 24 bits
    // split into 63, 63, 56 and 0, which are "//4A", so this also checks the slash of the standard
    // alphabet and bytes above 7F.
    EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

} // namespace
} // namespace qw
