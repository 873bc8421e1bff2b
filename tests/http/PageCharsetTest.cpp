/*
 * Follows a page's charset from its label to readable text: finding the label in a meta tag,
 * mapping it to an encoding name, weighing that against the bytes, and converting the bytes. Each
 * step is a separate function tested through a table of cases, and the last test also chains two
 * of them. Converted text is expected in GBK, while plain literals here are UTF-8, so GBK input is
 * written through Gbk() or as byte escapes.
 */
#include "http/PageCharset.h"

#include "GbkLiteral.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

using test::Gbk;

TEST(PageCharset, LabelsAsBrowsersReadThem)
{
    struct Case
    {
        const char* label;
        const char* encoding;
    };
    // Case does not matter and outer blanks are dropped, so " GbK\t" still gives GBK. A blank
    // inside a label is kept, which makes "gb 2312" unknown, and an unknown label gives an empty
    // name. Names are compared exactly, including the capitals in "Big5" and the small letters in
    // "gb18030".
    const Case cases[] = {
        {"gb2312", "GBK"},
        {"GB2312", "GBK"},
        {"gb_2312-80", "GBK"},
        {"chinese", "GBK"},
        {"csgb2312", "GBK"},
        {"iso-ir-58", "GBK"},
        {"x-gbk", "GBK"},
        {"gbk", "GBK"},
        {" GbK\t", "GBK"},
        {"gb18030", "gb18030"},
        {"UTF8", "UTF-8"},
        {"big5-hkscs", "Big5"},
        {"SJIS", "Shift_JIS"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"latin1", "windows-1252"},
        {"US-ASCII", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"utf-16", "UTF-16LE"},
        {"hz-gb-2312", "replacement"},
        {"x-no-such-set", ""},
        {"", ""},
        {"gb 2312", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(EncodingForLabel(row.label), row.encoding);
    }
}

TEST(PageCharset, EveryEncodingCanBeRead)
{
    // ASCII reads the same in every ASCII-compatible encoding of the standard.
    const char* const encodings[] = {
        "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",     "ISO-8859-5",
        "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",    "ISO-8859-13",
        "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",         "macintosh",
        "windows-874",  "windows-1250", "windows-1251", "windows-1252", "windows-1253",   "windows-1254",
        "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "gb18030",
        "Big5",         "EUC-JP",       "ISO-2022-JP",  "Shift_JIS",    "EUC-KR",
    };
    for (const char* encoding : encodings) {
        SCOPED_TRACE(encoding);
        EXPECT_EQ(PageText("<p>Chapter 1</p>", encoding), "<p>Chapter 1</p>");
    }
    // The explicit length keeps the zero bytes, at which a plain literal would end. The four bytes
    // are two little-endian units, 61 00 and 62 00.
    EXPECT_EQ(PageText(std::string("a\0b\0", 4), "UTF-16LE"), "ab");
    // Two bytes in become three bytes out: A4 turns into the single byte 80 and B7 into the pair
    // A1 A4.
    EXPECT_EQ(PageText("\xA4\xB7", "ISO-8859-16"), "\x80\xA1\xA4") << "euro sign and middle dot";
    // FF is not part of a valid GBK pair, yet it must come through unchanged.
    EXPECT_EQ(PageText("\x81\x40\xFF", "GBK"), "\x81\x40\xFF") << "GBK is the program's own text";
    EXPECT_EQ(PageText(std::string("ab\0cd", 5), ""), "ab") << "the page text ends at its first zero";
    EXPECT_EQ(PageText("\xEF\xBB\xBFx", "UTF-8"), "x") << "a byte-order mark is not text";
}

TEST(PageCharset, BytesThatContradictTheirLabel)
{
    struct Case
    {
        const char* name;
        std::string body;
        const char* label;
        const char* encoding;
    };
    // The byte FF never occurs in UTF-8, so the first body contradicts its label whatever the
    // other bytes are. The short GBK word is D0 A1 CB B5, which also passes as two two-byte UTF-8
    // sequences; there the label decides, and without one the answer stays empty.
    const Case cases[] = {
        {"GBK under a UTF-8 label", Gbk("第一章") + "\xFF", "utf-8", ""},
        {"UTF-8 under a GBK label", "第一章", "GB2312", "UTF-8"},
        {"UTF-8 under no label", "第一章", "", "UTF-8"},
        {"short GBK that is well-formed UTF-8, under no label", Gbk("小说"), "", ""},
        {"short GBK that is well-formed UTF-8, under a GBK label", Gbk("小说"), "gbk", "GBK"},
        {"UTF-8 under an unknown label stays as it is", "第一章", "x-no-such-set", ""},
        {"windows-1252 as labelled", "caf\xE9", "latin1", "windows-1252"},
        {"a UTF-16 label in the head means UTF-8", "x", "utf-16be", "UTF-8"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PageCharset(row.body, row.label), row.encoding);
    }
}

TEST(MetaCharsetLabel, ReadAsTheHtmlPrescanReadsIt)
{
    struct Case
    {
        const char* head;
        const char* label;
    };
    // A label may be bare or in either kind of quote, and inside a content attribute it ends at
    // the semicolon or the inner quote. The same words outside a meta tag count for nothing.
    const Case cases[] = {
        {"<meta charset=\"gbk\">", "gbk"},
        {"<META CHARSET=utf-8>", "utf-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", "gb2312"},
        {"<meta charset=ansi_x3.4-1968>", "ansi_x3.4-1968"},
        {"<meta charset='iso_8859-1:1987'>", "iso_8859-1:1987"},
        {"<meta charset = \"big5\" />", "big5"},
        {"<meta content=\"text/html; charset=gbk; x=y\">", "gbk"},
        {"<meta content=\"text/html; charset='big5'\">", "big5"},
        {"<meta content='text/html; charset=\"big5\" '>", "big5"},
        {"<meta name=\"a\"><meta charset=euc-kr>", "euc-kr"},
        {"<title>charset=gbk</title>", ""},
        {"<meta name=\"description\">", ""},
    };
    for (const Case& row : cases)
        EXPECT_EQ(MetaCharsetLabel(row.head), row.label) << row.head;
    // The label has to survive whole for the lookup to work: cut at the dot, it would be
    // "ansi_x3", which names no encoding.
    EXPECT_EQ(EncodingForLabel(MetaCharsetLabel("<meta charset=ansi_x3.4-1968>")), "windows-1252");
    EXPECT_EQ(EncodingForLabel(MetaCharsetLabel("<meta charset=iso_8859-1:1987>")), "windows-1252");
}

} // namespace
} // namespace qw
