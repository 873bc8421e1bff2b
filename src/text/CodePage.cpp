#include "text/CodePage.h"

#include "text/IcuConverter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qw {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE buffers are copied as native code units");

const char* ConverterName(int codePage)
{
    switch (codePage) {
    case 0:
    case kCodePageGbk:
        return "windows-936-2000";
    case kCodePageUtf8:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// ICU's own substitution skips "default ignorable" characters (a word joiner, say) that a
// code page lacks; the Windows conversion writes the default character for every one.
void SubstituteEveryUnmappable(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                               UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, status);
}

void UseWindowsSubstitution(UConverter* converter)
{
    if (!converter)
        return;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter, &SubstituteEveryUnmappable, nullptr, nullptr, nullptr, &status);
}

// The program's texts are GBK, as they always were, and a character GBK lacks is written as
// GB18030 (GBK's superset) writes it, so no character a page had is lost: every text GBK
// could hold keeps its bytes. A replacement character (what broken input reads as) and a
// lone surrogate are still GBK's default character "?".
void WriteAsGb18030(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 codePoint,
                    UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    if (reason == UCNV_UNASSIGNED && codePoint != 0xFFFD) {
        thread_local IcuConverter gb18030("gb18030");
        std::array<UChar, 2> units{};
        int32_t count = 0;
        U16_APPEND_UNSAFE(units.data(), count, codePoint);
        std::array<char, 8> bytes{};
        UErrorCode converted = U_ZERO_ERROR;
        const int32_t length =
            gb18030.get() ? ucnv_fromUChars(gb18030.get(), bytes.data(), bytes.size(), units.data(), count, &converted)
                          : 0;
        if (U_SUCCESS(converted) && length > 0) {
            ucnv_cbFromUWriteBytes(args, bytes.data(), length, 0, status);
            return;
        }
    }
    ucnv_cbFromUWriteSub(args, 0, status);
}

// GBK's own bytes read as GBK reads them; GB18030's four-byte characters read too. GB18030
// leaves GBK's one-byte euro (0x80) undefined: it reads as the euro still.
void ReadGbkEuro(const void*, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                 UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    const UChar unit = length == 1 && static_cast<unsigned char>(codeUnits[0]) == 0x80 ? 0x20AC : 0xFFFD;
    ucnv_cbToUWriteUChars(args, &unit, 1, 0, status);
}

enum class Direction { Decode, Encode };

// Opening a converter costs more than converting a short text, so each thread keeps the
// ones the program uses; other code pages are opened per call.
class ConverterLease
{
public:
    ConverterLease(int codePage, Direction direction)
    {
        if ((codePage == 0 || codePage == kCodePageGbk) && direction == Direction::Encode) {
            thread_local IcuConverter gbk(ConverterName(kCodePageGbk));
            thread_local const bool prepared = [] {
                UErrorCode status = U_ZERO_ERROR;
                if (gbk.get())
                    ucnv_setFromUCallBack(gbk.get(), &WriteAsGb18030, nullptr, nullptr, nullptr, &status);
                return true;
            }();
            (void)prepared;
            m_converter = gbk.get();
        } else if (codePage == 0 || codePage == kCodePageGbk) {
            thread_local IcuConverter gb18030("gb18030");
            thread_local const bool prepared = [] {
                UErrorCode status = U_ZERO_ERROR;
                if (gb18030.get())
                    ucnv_setToUCallBack(gb18030.get(), &ReadGbkEuro, nullptr, nullptr, nullptr, &status);
                return true;
            }();
            (void)prepared;
            m_converter = gb18030.get();
        } else if (codePage == kCodePageUtf8) {
            thread_local IcuConverter utf8(ConverterName(kCodePageUtf8));
            m_converter = utf8.get();
        } else {
            const std::string name = "windows-" + std::to_string(codePage);
            m_owned = std::make_unique<IcuConverter>(name.c_str());
            m_converter = m_owned->get();
            UseWindowsSubstitution(m_converter);
        }
    }

    UConverter* get() const { return m_converter; }

private:
    std::unique_ptr<IcuConverter> m_owned;
    UConverter* m_converter = nullptr;
};

} // namespace

namespace {

// The grow-and-retry conversion of bytes into UTF-16 with an open converter.
std::optional<std::u16string> DecodeWith(UConverter* converter, std::string_view bytes)
{
    // Every byte yields at most one UTF-16 unit for the code pages in use; grow if not.
    std::u16string wide(bytes.size() + 1, u'\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t produced = ucnv_toUChars(converter, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                               static_cast<int32_t>(bytes.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            wide.assign(static_cast<std::size_t>(produced) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        wide.resize(static_cast<std::size_t>(produced));
        // Two-byte characters give one unit for two bytes: a big text would keep twice the room it needs.
        if (wide.capacity() > 4096 && wide.size() < wide.capacity() / 4 * 3)
            wide.shrink_to_fit();
        return wide;
    }
}

} // namespace

std::u16string DecodeToUtf16(TextView text, int codePage)
{
    text = text.substr(0, text.find('\0'));
    const ConverterLease converter(codePage, Direction::Decode);
    if (text.empty() || !converter.get())
        return {};
    return DecodeWith(converter.get(), text).value_or(std::u16string());
}

std::optional<std::u16string> DecodeWithConverter(std::string_view bytes, const char* converterName)
{
    const IcuConverter converter(converterName);
    if (!converter.get())
        return std::nullopt;
    if (bytes.empty())
        return std::u16string();
    return DecodeWith(converter.get(), bytes);
}

namespace {

// One well-formed UTF-8 sequence at `p` whose lead byte is not ASCII: its code point, with
// `p` moved past it; nothing when the bytes are not one (an overlong form, a surrogate, a
// value past U+10FFFF, a sequence cut short or a stray byte), `p` then left where it was.
std::optional<char32_t> NextMultibyte(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char c = *p;
    std::ptrdiff_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    char32_t point;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        point = c & 0x0F;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        point = c & 0x07;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return std::nullopt;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return std::nullopt;
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return std::nullopt;
        point = (point << 6) | (p[i] & 0x3F);
    }
    p += length;
    return point;
}

} // namespace

std::size_t FirstNulUnit(std::u16string_view text)
{
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto* units = reinterpret_cast<const __m128i*>(text.data());
    for (; at + 16 <= text.size(); at += 16, units += 2) {
        const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(_mm_loadu_si128(units), zero),
                                           _mm_cmpeq_epi16(_mm_loadu_si128(units + 1), zero));
        if (_mm_movemask_epi8(zeros) != 0)
            break;
    }
#endif
    for (; at < text.size(); ++at) {
        if (text[at] == u'\0')
            return at;
    }
    return text.size();
}

std::optional<std::u16string> DecodeUtf8(std::string_view bytes)
{
#if defined(__SSE2__)
    constexpr bool kSixteenAtOnce = true;
#else
    constexpr bool kSixteenAtOnce = false;
#endif
    std::u16string wide(bytes.size(), u'\0'); // never more units than bytes
    char16_t* out = wide.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
#if defined(__SSE2__)
        // Markup is mostly ASCII: sixteen bytes are widened at once, and as many of them
        // taken as come before the first that is not ASCII. The room is there: no byte
        // gives more than one unit, so `out` never runs ahead of `p`.
        if (end - p >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
            const unsigned highBits = static_cast<unsigned>(_mm_movemask_epi8(block));
            const int ascii = highBits == 0 ? 16 : std::countr_zero(highBits);
            p += ascii;
            out += ascii;
            if (ascii == 16)
                continue;
        }
#endif
        // A run of characters that are not ASCII; Chinese text takes three bytes for each.
        while (p < end && *p >= 0x80) {
            const unsigned char c = *p;
            if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                const char32_t point = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
                if (point >= 0x800 && (point < 0xD800 || point > 0xDFFF)) {
                    *out++ = static_cast<char16_t>(point);
                    p += 3;
                    continue;
                }
            }
            const std::optional<char32_t> next = NextMultibyte(p, end);
            if (!next)
                return std::nullopt;
            char32_t point = *next;
            if (point >= 0x10000) {
                point -= 0x10000;
                *out++ = static_cast<char16_t>(0xD800 + (point >> 10));
                *out++ = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
            } else {
                *out++ = static_cast<char16_t>(point);
            }
        }
        // ASCII one byte at a time: all of it without SSE2, else only the last few bytes.
        while (p < end && *p < 0x80 && (!kSixteenAtOnce || end - p < 16))
            *out++ = *p++;
    }
    wide.resize(static_cast<std::size_t>(out - wide.data()));
    // Chinese text takes three bytes a character and one unit: a big page would keep twice the room it needs.
    if (wide.capacity() > 4096 && wide.size() < wide.capacity() / 4 * 3)
        wide.shrink_to_fit();
    return wide;
}

std::optional<Text> ConvertToCodePage(std::string_view bytes, const char* converterName, int codePage)
{
    const IcuConverter from(converterName);
    const ConverterLease to(codePage, Direction::Encode);
    if (!from.get() || !to.get())
        return std::nullopt;
    // Straight from one charset into the other through a small pivot, in blocks: no
    // UTF-16 copy of the whole text is ever made.
    Text text;
    text.reserve(bytes.size() + 1);
    std::array<UChar, 4096> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    std::array<char, 65536> block;
    const char* source = bytes.data();
    for (bool reset = true;; reset = false) {
        char* target = block.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(to.get(), from.get(), &target, block.data() + block.size(), &source, bytes.data() + bytes.size(),
                       pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, true, &status);
        text.append(block.data(), static_cast<std::size_t>(target - block.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            return std::nullopt;
        break;
    }
    text.resize(std::min(text.size(), text.find('\0'))); // only a NUL character gives a zero byte
    return text;
}

namespace {

// Units after the first NUL unit do not count. Only a NUL unit turns into a zero byte in
// the code pages in use, so converting everything and cutting the output at its first
// zero byte (a fast memchr) gives the same text as finding the NUL unit first.
Text EncodeUnits(const char16_t* units, std::size_t count, int codePage)
{
    const ConverterLease converter(codePage, Direction::Encode);
    if (count == 0 || !converter.get())
        return {};
    Text text(count * static_cast<std::size_t>(ucnv_getMaxCharSize(converter.get())) + 1, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t produced = ucnv_fromUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()), units,
                                                 static_cast<int32_t>(count), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.assign(static_cast<std::size_t>(produced) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            return {};
        text.resize(std::min(static_cast<std::size_t>(produced), text.find('\0')));
        // Room for the longest characters was made; a big text of shorter ones would keep
        // it for as long as it lives.
        if (text.capacity() > 4096 && text.size() < text.capacity() / 4 * 3)
            text.shrink_to_fit();
        return text;
    }
}

} // namespace

Text EncodeFromUtf16(std::u16string_view wide, int codePage)
{
    return EncodeUnits(wide.data(), wide.size(), codePage);
}

ByteBuffer AnsiToWide(TextView text, bool withoutTerminator)
{
    const std::u16string wide = DecodeToUtf16(text, kCodePageGbk);
    if (wide.empty())
        return {};
    // The decoded text holds no NUL unit (its input held no zero byte), so "cut before the
    // first NUL unit" is "leave the terminator off".
    const std::size_t units = wide.size() + (withoutTerminator ? 0 : 1);
    ByteBuffer buffer(units * 2, 0);
    std::memcpy(buffer.data(), wide.data(), wide.size() * 2);
    return buffer;
}

Text WideToAnsi(const ByteBuffer& wide, int codePage)
{
    const bool aligned = reinterpret_cast<std::uintptr_t>(wide.data()) % alignof(char16_t) == 0;
    if (wide.size() % 2 == 0 && aligned) // hand the buffer to ICU as it is, without a copy
        return EncodeUnits(reinterpret_cast<const char16_t*>(wide.data()), wide.size() / 2, codePage);
    // An odd final byte is the low half of a unit whose high half is the appended zero.
    std::u16string copy((wide.size() + 1) / 2, u'\0');
    std::memcpy(copy.data(), wide.data(), wide.size());
    return EncodeUnits(copy.data(), copy.size(), codePage);
}

std::string AnsiToUtf8(TextView text)
{
    return EncodeFromUtf16(DecodeToUtf16(text, kCodePageGbk), kCodePageUtf8);
}

bool IsValidUtf8(TextView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80)
            ++p;
        else if (!NextMultibyte(p, end))
            return false;
    }
    return true;
}

Text Utf8ToAnsi(TextView utf8)
{
    return EncodeFromUtf16(DecodeToUtf16(utf8, kCodePageUtf8), kCodePageGbk);
}

} // namespace qw
