/*
 * Checks the conversions between the program's GBK text, UTF-8 and UTF-16, the last held either as
 * a string or as a buffer of little-endian bytes. Characters GBK lacks take GB18030's four-byte
 * form, so valid text survives the trip there and back, while bad input is replaced without losing
 * what follows. Further tables cover UTF-8 validation, which must agree with the decoder, and the
 * search for the first zero unit.
 */
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <string>

namespace qw {
namespace {

// Takes ints so that rows can list values above 0x7F without a cast for each; every value is
// narrowed to one byte.
ByteBuffer Bytes(std::initializer_list<int> values)
{
    ByteBuffer buffer;
    for (int v : values)
        buffer.push_back(static_cast<std::uint8_t>(v));
    return buffer;
}

TEST(AnsiToWide, Table)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool withoutTerminator;
        ByteBuffer expected;
    };
    // Each UTF-16 unit is stored low byte first, so 中, U+4E2D, is 2D 4E. The terminator is one
    // zero unit, two bytes. Empty input gives an empty buffer even when a terminator is wanted, so
    // callers cannot count on finding one there.
    const Case cases[] = {
        {"ascii with terminator", "ab", false, Bytes({0x61, 0, 0x62, 0, 0, 0})},
        {"ascii without terminator", "ab", true, Bytes({0x61, 0, 0x62, 0})},
        {"empty", "", false, {}},
        {"empty without terminator", "", true, {}},
        {"two chinese characters", "\xD6\xD0\xCE\xC4", false, Bytes({0x2D, 0x4E, 0x87, 0x65, 0, 0})},
        {"0x80 is the euro sign", "\x80", true, Bytes({0xAC, 0x20})},
        {"stops at an embedded zero", std::string("a\0b", 3), false, Bytes({0x61, 0, 0, 0})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AnsiToWide(row.text, row.withoutTerminator), row.expected);
    }
}

TEST(AnsiToWide, BadGbkNeverCrashesAndKeepsTheRest)
{
    // A lead byte at the very end, a lead byte before the terminator, invalid pairs.
    for (const std::string& text : {std::string("ab\x81"), std::string("\x81"), std::string("\x81\x20z"),
                                    std::string("\xFF\xFF"), std::string("\x81\x7F")}) {
        SCOPED_TRACE(testing::PrintToString(text));
        const ByteBuffer wide = AnsiToWide(text);
        // Even a lone bad byte must leave at least one unit besides the terminator, hence four
        // bytes.
        ASSERT_GE(wide.size(), 4u);
        EXPECT_EQ(wide.size() % 2, 0u);
        EXPECT_EQ(wide[wide.size() - 1], 0);
        EXPECT_EQ(wide[wide.size() - 2], 0);
    }
    // The ASCII byte after a bad lead byte survives.
    const ByteBuffer wide = AnsiToWide("\x81\x20z", true);
    // The first byte stands for the bad lead byte and is skipped; the blank and the "z" must
    // follow it unharmed, not be swallowed as a trail byte.
    EXPECT_EQ(WideToAnsi(wide, kCodePageGbk).substr(1), " z");
}

TEST(WideToAnsi, Table)
{
    struct Case
    {
        const char* name;
        ByteBuffer wide;
        std::string expected;
    };
    // An odd last byte is completed with a zero high half: 61 00 62 reads as U+0061 U+0062. The
    // surrogate pair D83D DE00 is joined into U+1F600 before it is written, which is why it gives
    // one four-byte character and a lone D800 gives "?".
    const Case cases[] = {
        {"two characters without terminator", Bytes({0x2D, 0x4E, 0x87, 0x65}), "\xD6\xD0\xCE\xC4"},
        {"empty buffer", {}, ""},
        {"starts with a zero unit", Bytes({0, 0, 0x61, 0}), ""},
        {"stops at the first zero unit", Bytes({0x61, 0, 0, 0, 0x62, 0}), "a"},
        {"odd final byte is a low half", Bytes({0x61, 0, 0x62}), "ab"},
        {"a character gbk lacks is written as gb18030 writes it", Bytes({0x3D, 0xD8, 0x00, 0xDE}), "\x94\x39\xFC\x36"},
        {"a replacement character stays the default one", Bytes({0xFD, 0xFF}), "?"},
        {"lone surrogate becomes question mark", Bytes({0x00, 0xD8, 0x61, 0x00}), "?a"},
        {"euro sign to 0x80", Bytes({0xAC, 0x20}), "\x80"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WideToAnsi(row.wide, kCodePageGbk), row.expected);
    }
}

TEST(WideToAnsi, CodePageZeroIsGbkAndUtf8IsAvailable)
{
    const ByteBuffer wide = Bytes({0x2D, 0x4E});
    // With no code page argument the result is GBK.
    EXPECT_EQ(WideToAnsi(wide), "\xD6\xD0");
    EXPECT_EQ(WideToAnsi(wide, kCodePageUtf8), "\xE4\xB8\xAD");
}

TEST(Utf8ToAnsi, Table)
{
    struct Case
    {
        const char* name;
        std::string utf8;
        std::string expected;
    };
    // Literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: "\x36b" would be read as a single, too large value.
    const Case cases[] = {
        {"one chinese character", "\xE4\xB8\xAD", "\xD6\xD0"},
        {"ascii unchanged", "plain", "plain"},
        {"empty", "", ""},
        {"emoji in gb18030's four bytes",
         "a\xF0\x9F\x98\x80"
         "b",
         "a\x94\x39\xFC\x36"
         "b"},
        {"katakana middle dot gbk lacks", "\xE3\x83\xBB", "\x81\x39\xA7\x39"},
        {"invalid utf-8 does not stop the rest",
         "a\xFF"
         "b",
         "a?b"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Utf8ToAnsi(row.utf8), row.expected);
    }
}

// Whatever a site wrote comes back as it was; what GBK holds keeps GBK's bytes, so texts
// written before read as they always did.
TEST(CodePage, EveryCharacterRoundTripsAndGbkKeepsItsBytes)
{
    struct Case
    {
        const char* name;
        std::string utf8;
        std::string gbk; ///< the program text, when it is known
    };
    // A digit right after ・ matters because GB18030 uses the bytes 30 to 39 inside its four-byte
    // characters. The decoder has to take exactly 81 39 A7 39 and leave the "3" as text.
    const Case cases[] = {
        {"japanese a page had", "犯人は・・・・・・。", ""},
        {"emoji and a rare han", "😀𠀀", ""},
        {"a text gbk holds", "第十章 雪夜（上）", "\xB5\xDA\xCA\xAE\xD5\xC2 \xD1\xA9\xD2\xB9\xA3\xA8\xC9\xCF\xA3\xA9"},
        {"the euro keeps gbk's one byte", "€5",
         "\x80"
         "5"},
        {"a digit after a four-byte character", "・3",
         "\x81\x39\xA7\x39"
         "3"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Text text = Utf8ToAnsi(row.utf8);
        EXPECT_EQ(AnsiToUtf8(text), row.utf8);
        // DecodeUtf8 returns an optional, so equality also shows that it accepted the input.
        EXPECT_EQ(DecodeToUtf16(text), DecodeUtf8(row.utf8));
        // Rows without known bytes are checked by the round trip alone.
        if (!row.gbk.empty()) {
            EXPECT_EQ(text, row.gbk);
        }
    }
    // A byte neither code page defines reads as the replacement character.
    EXPECT_EQ(AnsiToUtf8("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(CodePage, HugeTextRoundTrips)
{
    std::string text;
    // Whole lines are appended until the text reaches 1 MiB, so it does not end inside a
    // character.
    while (text.size() < (1u << 20))
        text += "\xD6\xD0\xCE\xC4 chapter \xB5\xDA\xD2\xBB\xD5\xC2\r\n";
    const ByteBuffer wide = AnsiToWide(text);
    // The buffer carries a terminator, at which WideToAnsi stops, so no zero byte is added to the
    // result.
    EXPECT_EQ(WideToAnsi(wide, kCodePageGbk), text);
}

} // namespace
} // namespace qw

namespace qw {
namespace {

TEST(IsValidUtf8, Table)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The long ASCII rows put the first high byte at offsets 21 and 16, one off and one on an
    // eight-byte boundary, to catch a check that skips ASCII in blocks. F4 90 80 80 would be
    // U+110000, one past the last code point. The row with a zero byte passes its length, 5,
    // because a plain literal would end at the zero.
    const Case cases[] = {
        {"ascii", "plain", true},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", true},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a",
         true},
        {"four-byte character", "\xF0\x9F\x98\x80", true},
        {"gbk text", "\xD6\xD0\xCE\xC4", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE4\xB8", false},
        {"lone continuation", "\x80", false},
        {"empty", "", true},
        {"long ascii, then chinese", std::string(21, 'a') + "\xE4\xB8\xAD" + std::string(9, 'b'), true},
        {"long ascii, then gbk", std::string(16, 'a') + "\xD6\xD0", false},
        {"a zero byte inside", std::string("a\0\xE4\xB8\xAD", 5), true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsValidUtf8(row.bytes), row.valid);
        // The page decoder checks as it decodes: the same verdict, and ICU's characters.
        const std::optional<std::u16string> decoded = DecodeUtf8(row.bytes);
        EXPECT_EQ(decoded.has_value(), row.valid);
        if (decoded) {
            EXPECT_EQ(*decoded, DecodeWithConverter(row.bytes, "UTF-8").value());
        }
    }
}

TEST(FirstNulUnit, Table)
{
    // Not found is reported as the length, which is 0 for an empty text.
    EXPECT_EQ(FirstNulUnit(u""), 0u);
    // Units whose high bits are set, or that are one above zero, next to each place.
    std::u16string text = {0x8000, 0xFFFF, 0x0001, 0x0100, 0xD83D, 0xDE00};
    // Brings the text to 16 units, so the loop below tries a zero at 16 successive places.
    text += u"abcdefghij";
    EXPECT_EQ(FirstNulUnit(text), text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::u16string withNul = text;
        withNul[at] = u'\0';
        // Clamped to the last unit: near the end the second zero lands there, and for the final
        // position both are the same unit.
        withNul[std::min(at + 5, text.size() - 1)] = u'\0'; // a later one does not count
        EXPECT_EQ(FirstNulUnit(withNul), at) << at;
    }
}

} // namespace
} // namespace qw
