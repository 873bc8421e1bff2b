/*
 * Turns a page's raw bytes, plus the charset label declared in its head, into program text or
 * UTF-16. MetaCharsetLabel finds the label; from there a caller goes either through PageCharset
 * and then PageText, which ends in GBK, or through DecodePage, which picks the encoding and
 * decodes in one call. Both ways begin with DeclaredEncoding, which maps the label through the
 * table, and then test the bytes, which may overrule the label. Both ways have to make the same
 * choices, so a rule changed in one needs the same change in the other. The tables are constant
 * and nothing is kept between calls.
 */
#include "http/PageCharset.h"

#include "http/MetaTags.h"
#include "text/CodePage.h"
#include "text/TextSearch.h"
#include "text/Utf8OrGbk.h"

#include <algorithm>

namespace qw {
namespace {

// One row of the table. EncodingForLabel takes the first match, so a second row for the same label
// would never be reached.
struct Label
{
    // Must be written in lower case, because it is compared with an input already folded to lower
    // case.
    std::string_view label;
    // The spelling matters to the letter: later tests such as encoding == "GBK" or "gb18030"
    // compare it exactly.
    std::string_view encoding;
};

// The Encoding Standard's label table, grouped by encoding.
// clang-format off
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};
// clang-format on

// ICU's converter for each encoding whose name ICU does not already take as the standard means it.
const char* IcuName(std::string_view encoding)
{
    // The two differ in the order the characters are stored for display, not in the byte table, so
    // one converter serves both.
    if (encoding == "ISO-8859-8-I")
        return "ISO-8859-8";
    if (encoding == "Big5")
        return "Big5-HKSCS"; // the standard's Big5 holds the HKSCS additions
    // The standard's Shift_JIS takes in the vendor extensions of windows-31j, so the converter
    // with those extensions is named.
    if (encoding == "Shift_JIS")
        return "windows-31j";
    // The standard's EUC-KR covers the additional Hangul syllables of windows-949, which plain
    // EUC-KR has no codes for.
    if (encoding == "EUC-KR")
        return "windows-949";
    if (encoding == "KOI8-U")
        return "KOI8-U";
    // Null tells ConverterFor to hand the encoding's own name to ICU.
    return nullptr;
}

// ICU here has no ISO-8859-16; its upper half, A0..FF, as the standard's index gives it.
// clang-format off
constexpr char16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};
// clang-format on

std::u16string DecodeIso8859_16(std::string_view body)
{
    std::u16string wide;
    wide.reserve(body.size());
    for (const char c : body) {
        // Plain char may be signed; without the cast a byte such as 0xA4 could be negative, pass
        // the test below and miss the table.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0xA0 are their own code points; the rest index the table from 0xA0. Byte
        // 0xA4 gives entry 4, 0x20AC, the euro sign.
        wide.push_back(byte < 0xA0 ? char16_t{byte} : kIso8859_16High[byte - 0xA0]);
    }
    return wide;
}

// The byte-order mark of an encoding that has one.
std::string_view ByteOrderMark(std::string_view encoding)
{
    if (encoding == "UTF-8")
        return "\xEF\xBB\xBF";
    if (encoding == "UTF-16LE")
        return "\xFF\xFE";
    if (encoding == "UTF-16BE")
        return "\xFE\xFF";
    // This is U+FEFF in gb18030's four-byte form. GBK has no four-byte codes, so it gets no mark
    // and its body is left whole.
    if (encoding == "gb18030")
        return "\x84\x31\x95\x33";
    return {};
}

// The five blanks of the HTML standard; a vertical tab is not among them, so isspace would not do
// here.
bool IsAsciiBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

} // namespace

// Trims, folds and then looks for an exact match, never a prefix: " GB2312 " becomes "gb2312" and
// gives "GBK", while "gb2312x" gives "".
std::string EncodingForLabel(std::string_view label)
{
    while (!label.empty() && IsAsciiBlank(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && IsAsciiBlank(label.back()))
        label.remove_suffix(1);
    const Text folded = FoldedAscii(label);
    for (const Label& entry : kLabels) {
        if (entry.label == folded)
            return std::string(entry.encoding);
    }
    // An empty or all-blank label ends here too, as no row has an empty label.
    return {};
}

namespace {

// A label read as the prescan reads it: up to a blank, ";", a quote or ">".
std::string_view LabelPart(std::string_view value)
{
    const std::size_t end = value.find_first_of(" \t\n\r\f;\"'>");
    // With no stop character `end` is npos and the whole value is kept; "gb2312; x" gives
    // "gb2312".
    return value.substr(0, end);
}

// The label a content value names: after "charset", blanks, "=" and blanks; in quotes up to
// the closing quote, else as LabelPart reads it. "" when it names none.
std::string LabelInContent(std::string_view content)
{
    // Offsets found in the folded copy are used on the original, so folding has to leave every
    // byte at its place.
    const Text folded = FoldedAscii(content);
    // A "charset" without "=" after it is passed over and the search goes on one byte later: in
    // "charset charset=gbk" the second one counts.
    for (std::size_t at = folded.find("charset"); at != Text::npos; at = folded.find("charset", at + 1)) {
        // 7 is the length of "charset". In "text/html; charset=gb2312" the word is at 11, the "="
        // at 18 and the value starts at 19.
        std::size_t value = content.find_first_not_of(" \t\n\r\f", at + 7);
        if (value == std::string_view::npos || content[value] != '=')
            continue;
        value = content.find_first_not_of(" \t\n\r\f", value + 1);
        // Nothing but blanks after the "=" ends the search; a later "charset" is not tried.
        if (value == std::string_view::npos)
            return {};
        if (content[value] == '"' || content[value] == '\'') {
            const std::size_t close = content.find(content[value], value + 1);
            // Without a closing quote the count is npos, which takes the rest of the content.
            return std::string(content.substr(value + 1, close == std::string_view::npos ? close : close - value - 1));
        }
        return std::string(LabelPart(content.substr(value)));
    }
    return {};
}

} // namespace

std::string MetaCharsetLabel(std::string_view head)
{
    // Tags are tried in page order and the first usable declaration wins.
    for (const std::vector<MetaAttribute>& tag : ReadMetaTags(head)) {
        // A charset attribute outranks the content of the same tag, and it ends the search even
        // when its label part comes out empty.
        if (const Text* charset = MetaValue(tag, "charset"))
            return std::string(LabelPart(*charset));
        if (const Text* content = MetaValue(tag, "content")) {
            // Content that names no charset, such as "width=device-width", does not end the
            // search; the next tag is tried.
            if (std::string label = LabelInContent(*content); !label.empty())
                return label;
        }
    }
    return {};
}

namespace {

// The encoding a declared label stands for on a page.
std::string DeclaredEncoding(std::string_view declaredLabel)
{
    std::string encoding = EncodingForLabel(declaredLabel);
    // A label in the page's own head was read from ASCII-compatible bytes, so a UTF-16
    // label there cannot be true; browsers take it as UTF-8, and x-user-defined as windows-1252.
    if (encoding == "UTF-16LE" || encoding == "UTF-16BE")
        encoding = "UTF-8";
    else if (encoding == "x-user-defined")
        encoding = "windows-1252";
    // Still "" for an unknown label; the callers tell that apart from a missing label by looking
    // at the label itself.
    return encoding;
}

// The body without the byte-order mark of its encoding: a mark is not text.
std::string_view WithoutMark(std::string_view body, std::string_view encoding)
{
    // Only the mark of the given encoding is taken off, and only at the very start; the result is
    // a view into the caller's bytes.
    if (const std::string_view mark = ByteOrderMark(encoding); !mark.empty() && body.starts_with(mark))
        body.remove_prefix(mark.size());
    return body;
}

// The name of the ICU converter that reads an encoding.
std::string ConverterFor(std::string_view encoding)
{
    const char* icuName = IcuName(encoding);
    return icuName ? std::string(icuName) : std::string(encoding);
}

std::u16string UpToNul(std::u16string text)
{
    // Gives DecodePage's promised cut at the first NUL, made on decoded units rather than on the
    // raw bytes.
    text.resize(FirstNulUnit(text));
    return text;
}

// The body in `encoding`, which is neither UTF-8 nor GBK, as UTF-16; GBK when no converter reads it.
std::u16string DecodeOther(std::string_view body, std::string_view encoding)
{
    // The character goes into GBK and back so that the reader gets the same text PageText would
    // return, not a bare U+FFFD.
    if (encoding == "replacement") // the standard reads the whole page as one replacement character
        return DecodeToUtf16(EncodeFromUtf16(u"\uFFFD", kCodePageGbk), kCodePageGbk);
    if (encoding == "ISO-8859-16")
        return UpToNul(DecodeIso8859_16(body));
    if (std::optional<std::u16string> text =
            DecodeWithConverter(WithoutMark(body, encoding), ConverterFor(encoding).c_str()))
        return UpToNul(std::move(*text));
    // Uses the body with any mark still on it, the counterpart of PageText keeping the body as it
    // is.
    return DecodeToUtf16(body, kCodePageGbk);
}

} // namespace

DecodedPage DecodePage(std::string body, std::string_view declaredLabel)
{
    const std::string encoding = DeclaredEncoding(declaredLabel);
    // Tests the label, not the encoding: an unknown label also has an empty encoding, but its
    // bytes must not be tried as UTF-8.
    const bool gbkOrNone = declaredLabel.empty() || encoding == "GBK" || encoding == "gb18030";
    if (encoding == "UTF-8" || (gbkOrNone && ReadsAsUtf8(body))) {
        // The text ends at a zero byte, but the page is UTF-8 only when the bytes after it are too.
        const std::string_view bytes = WithoutMark(body, "UTF-8");
        // `bytes` is a view into `body`, so the body must stay unchanged until decoding is done.
        const std::size_t nul = bytes.find('\0');
        // The tail is validated here and the part before it while it is decoded. For "abc", a zero
        // byte and 0xFF, the tail fails, so the whole page is read as GBK.
        if (nul == std::string_view::npos || IsValidUtf8(bytes.substr(nul))) {
            if (std::optional<std::u16string> text = DecodeUtf8(bytes.substr(0, nul)))
                return {"UTF-8", std::move(*text)};
        }
        return {"", DecodeToUtf16(body, kCodePageGbk)}; // GBK bytes under a UTF-8 label
    }
    // An unknown label keeps "" and a GBK label keeps "GBK", though both are decoded alike.
    if (encoding.empty() || encoding == "GBK")
        return {encoding, DecodeToUtf16(body, kCodePageGbk)};
    // gb18030 comes here rather than above because its four-byte codes lie outside GBK.
    return {encoding, DecodeOther(body, encoding)};
}

std::string PageCharset(std::string_view body, std::string_view declaredLabel)
{
    const std::string encoding = DeclaredEncoding(declaredLabel);
    // Checks the whole body, bytes after a zero byte included, as DecodePage does.
    if (encoding == "UTF-8")
        return IsValidUtf8(body) ? encoding : std::string(); // GBK bytes under a UTF-8 label
    const bool gbkOrNone = declaredLabel.empty() || encoding == "GBK" || encoding == "gb18030";
    if (gbkOrNone && ReadsAsUtf8(body))
        return "UTF-8"; // UTF-8 bytes under a GBK label, or under none
    // The declared encoding stands, or "" for an unknown label, which PageText takes as leave the
    // body alone.
    return encoding;
}

// Expects a name as PageCharset spells it; UTF-8 has no branch of its own and goes through the
// converter at the end.
Text PageText(std::string body, std::string_view encoding)
{
    // Moves the body out, so it may run only once and nothing may read `body` afterwards.
    const auto asItIs = [&body] {
        // c_str() always ends in a zero byte, so the length found never exceeds the size and the
        // resize can only shorten.
        body.resize(std::char_traits<char>::length(body.c_str()));
        return std::move(body);
    };
    if (encoding.empty() || encoding == "GBK")
        return asItIs();
    if (encoding == "replacement") // the standard reads the whole page as one replacement character
        return EncodeFromUtf16(u"\uFFFD", kCodePageGbk);
    if (encoding == "ISO-8859-16")
        return EncodeFromUtf16(DecodeIso8859_16(body), kCodePageGbk);
    // The converter reads through a view and leaves `body` whole, which the fallback below depends
    // on. The temporary name lives until the call returns.
    std::optional<Text> page = ConvertToCodePage(WithoutMark(body, encoding), ConverterFor(encoding).c_str());
    return page ? std::move(*page) : asItIs();
}

} // namespace qw
