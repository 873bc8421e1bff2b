/*
 * Runs one decoder of character references in the two ways its callers use it: on UTF-8 text with
 * "&apos;" kept, and on GBK text with it decoded. The write function passed in turns each code
 * point into bytes of the caller's encoding, so both results come from the same parsing rules.
 */
#include "text/CharacterReferences.h"

#include "text/CodePage.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace qw {
namespace {

// Writer for the GBK reading. U+00A0 becomes a blank here; other code points go through UTF-8 into
// the program's encoding.
std::string Gbk(char32_t code)
{
    return code == 0xA0 ? std::string(" ") : Utf8ToAnsi(Utf8OfCodePoint(code));
}

TEST(CharacterReferences, OneReaderForThePagesTagsAndTheSourcesRules)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* utf8;    ///< as the sources read it: UTF-8, "&apos;" kept
        const char* gbkUtf8; ///< as the tags read it (GBK, shown here in UTF-8)
    };
    // What is not a valid reference stays as written, byte for byte. Padding is bounded too: the
    // eight digits of "&#x0010FFFF;" are read, while the ten of "&#0000000065;" are left alone
    // although their value would be "A".
    const Case cases[] = {
        {"named, numeric and hex", "&lt;b&gt; &amp; &#20013;&#x6587;", "<b> & 中文", "<b> & 中文"},
        {"HTML 4's whole table, case kept", "&copy;&hellip;&Omega;&omega;", "©…Ωω", "©…Ωω"},
        {"apos: the sources leave it", "it&apos;s", "it&apos;s", "it's"},
        {"a no-break space", "a&nbsp;b", "a\u00A0b", "a b"},
        {"no semicolon, no reference", "&amp &lt", "&amp &lt", "&amp &lt"},
        {"unknown names stay", "&bogus; &AMP;", "&bogus; &AMP;", "&bogus; &AMP;"},
        {"no surrogate, no zero, nothing past U+10FFFF", "&#xD800;&#0;&#x110000;", "&#xD800;&#0;&#x110000;",
         "&#xD800;&#0;&#x110000;"},
        {"a character beyond the basic plane", "&#x1F600;", "😀", "😀"},
        {"two leading zeros to spare", "&#x0010FFFF;&#0000000065;", "\U0010FFFF&#0000000065;",
         "\U0010FFFF&#0000000065;"},
        {"decoded once", "&amp;lt;", "&lt;", "&lt;"},
        {"&& before a reference", "&&&amp;", "&&&", "&&&"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeCharacterReferences(row.text, {.write = Utf8OfCodePoint, .keepApos = true}), row.utf8);
        EXPECT_EQ(AnsiToUtf8(DecodeCharacterReferences(Utf8ToAnsi(row.text), {.write = Gbk})), row.gbkUtf8);
    }
}

TEST(CharacterReferences, ATextOfAmpersandsIsReadOnce)
{
    // A million possible starts and not one reference: a decoder that searched onward from each
    // "&" to the end would take quadratic time.
    const std::string text(1'000'000, '&');
    EXPECT_EQ(DecodeCharacterReferences(text, {.write = Utf8OfCodePoint}), text);
    EXPECT_EQ(ReferencedCharacter("thetasym"), U'\u03D1');
    EXPECT_EQ(ReferencedCharacter("zwnj"), U'\u200C');
    EXPECT_EQ(ReferencedCharacter("AElig"), U'\u00C6');
    EXPECT_EQ(ReferencedCharacter("aelig"), U'\u00E6');
    // Zero means "no such name", which works because zero is not a character a reference may give.
    EXPECT_EQ(ReferencedCharacter("x"), 0u);
}

} // namespace
} // namespace qw
