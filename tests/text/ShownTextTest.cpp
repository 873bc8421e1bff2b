/*
 * Checks how outside text is made fit to show: ShownText for GBK and ShownUtf8 for UTF-8 drop
 * control characters and cap the length, while EscapedControls keeps the controls in visible form.
 * Lengths count characters rather than bytes, so a cut falls between characters.
 */
#include "text/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace qw {
namespace {

TEST(ShownText, ControlsGoAndLengthIsCappedAtACharacter)
{
    struct Case
    {
        const char* name;
        Text gbk;
        std::size_t maxChars;
        Text shown;
    };
    // CR and LF each become a blank, hence two blanks between "a" and "b". A lead byte without a
    // fitting trail byte counts as one character, so "\x81", "9", "x" capped at 2 keeps the first
    // two bytes.
    const Case cases[] = {
        {"plain", "Chapter 9", 200, "Chapter 9"},
        {"terminal escapes and bell", "\x1b[2Jcleared\a", 200, "[2Jcleared"},
        {"line breaks and tab become blanks", "a\r\nb\tc", 200, "a  b c"},
        {"DEL",
         "a\x7f"
         "b",
         200, "ab"},
        {"cut after three characters, two of them GBK",
         "\xb5\xda\xd2\xbb"
         "abc",
         3,
         "\xb5\xda\xd2\xbb"
         "a"},
        {"never inside a character", "a\xb5\xda\xd2\xbb", 2, "a\xb5\xda"},
        {"gb18030's four bytes are one character", "a\x81\x39\xA7\x39\xb5\xda", 2, "a\x81\x39\xA7\x39"},
        {"a digit after a lead byte alone is text",
         "\x81"
         "9x",
         2,
         "\x81"
         "9"},
        {"a lead byte before a control stands alone",
         "\x81\n"
         "x",
         200, "\x81 x"},
        {"the euro byte is a character",
         "\x80"
         "5",
         200,
         "\x80"
         "5"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ShownText(row.gbk, row.maxChars), row.shown) << row.name;
    // Without a limit the default cap applies; in ASCII the byte count equals the character count.
    EXPECT_EQ(ShownText(Text(100000, 'x')).size(), kMaxShownChars);
}

TEST(ShownText, Utf8TextLosesC1ControlsToo)
{
    struct Case
    {
        const char* name;
        std::string utf8;
        std::size_t maxChars;
        std::string shown;
    };
    // C1 controls are the pairs C2 80 to C2 9F; C2 A0 and C2 A1 lie just past them. Only the
    // control itself goes: the printable rest of an escape sequence, such as "]0;", remains.
    const Case cases[] = {
        {"C1 CSI",
         "a\xc2\x9b"
         "2Jb",
         200, "a2Jb"},
        {"a no-break space stays",
         "a\xc2\xa0"
         "b",
         200,
         "a\xc2\xa0"
         "b"},
        {"Chinese cut at a character", "第一章", 2, "第一"},
        {"a stray byte counts as one",
         "\xff"
         "ab",
         2,
         "\xff"
         "a"},
        {"OSC title", "\x1b]0;owned\x07ok", 200, "]0;ownedok"},
        {"the first C1 control", "a\xc2\x80z", 200, "az"},
        {"the last C1 control", "a\xc2\x9fz", 200, "az"},
        {"the character after the last C1 stays", "a\xc2\xa1z", 200, "a\xc2\xa1z"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ShownUtf8(row.utf8, row.maxChars), row.shown) << row.name;
}

TEST(EscapedControls, EveryControlButTabBecomesVisible)
{
    EXPECT_EQ(EscapedControls("a\x1b[2J\a\r\n\tb\x7f"), "a\\x1b[2J\\x07\\x0d\\x0a\tb\\x7f");
    EXPECT_EQ(EscapedControls("\xc2\x9b"
                              "31m 第一章"),
              "\\u009b31m 第一章");
    EXPECT_EQ(EscapedControls("plain 文字"), "plain 文字");
    EXPECT_EQ(EscapedControls("\xc2\x80|\xc2\x9f|\xc2\xa0"), "\\u0080|\\u009f|\xc2\xa0") << "the C1 range, both ends";
}

} // namespace
} // namespace qw
