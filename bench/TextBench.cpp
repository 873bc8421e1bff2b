// The text helpers beside the bare operations they are built on: FindText, TextBetween and
// SplitNonEmpty against std::string_view::find over the same megabyte of GBK text, and the
// code-page conversions against a bare ICU conversion with the same converter; the UTF-8
// decoder against ICU's UTF-8 converter over the same page in UTF-8.
#include "text/CodePage.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

namespace {

// A megabyte that looks like a book page: Chinese lines with some markup, CR LF line ends.
const std::string& Page()
{
    static const std::string page = [] {
        // "第一千二百章 风起云涌" and "更新时间：" in GBK, between bits of markup.
        const std::string line = "<li><a href=\"/book/123/456.html\">\xB5\xDA\xD2\xBB\xC7\xA7\xB6\xFE\xB0\xD9"
                                 "\xD5\xC2 \xB7\xE7\xC6\xF0\xD4\xC6\xD3\xBF</a> \xB8\xFC\xD0\xC2\xCA\xB1\xBC\xE4"
                                 "\xA3\xBA 2026-12-16</li>\r\n";
        std::string text;
        while (text.size() + line.size() < (1u << 20) - 64)
            text += line;
        text += "<p></a> \xD7\xEE\xD0\xC2\xD5\xC2\xBD\xDA:[end]</p>\r\n"; // 最新章节
        return text;
    }();
    return page;
}

// Only at the end, but its first bytes "</a> " stand on every line, so the search cannot
// skip ahead with one memchr.
const std::string kSought = "</a> \xD7\xEE\xD0\xC2\xD5\xC2\xBD\xDA"; // 最新章节

void BM_FindText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::FindText(Page(), kSought));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_FindText);

void BM_StringViewFind(benchmark::State& state)
{
    const std::string_view page = Page();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.find(kSought));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_StringViewFind);

void BM_TextBetween(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::TextBetween(Page(), kSought + ":[", "]"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_TextBetween);

void BM_StringViewBetween(benchmark::State& state)
{
    const std::string_view page = Page();
    const std::string left = kSought + ":[";
    for (auto _ : state) {
        const auto p = page.find(left);
        const auto q = p + left.size();
        const auto r = page.find("]", q);
        benchmark::DoNotOptimize(std::string(page.substr(q, r - q)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_StringViewBetween);

void BM_SplitNonEmpty(benchmark::State& state)
{
    std::vector<qw::Text> lines;
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::SplitNonEmpty(Page(), "\r\n", 0, lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_SplitNonEmpty);

void BM_StringViewSplit(benchmark::State& state)
{
    const std::string_view page = Page();
    std::vector<std::string> lines;
    for (auto _ : state) {
        lines.clear();
        for (std::size_t start = 0; start < page.size();) {
            const auto end = std::min(page.find("\r\n", start), page.size());
            if (end > start)
                lines.emplace_back(page.substr(start, end - start));
            start = end + 2;
        }
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_StringViewSplit);

void BM_AnsiToWide(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::AnsiToWide(Page()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_AnsiToWide);

// A bare ICU conversion of `page` to UTF-16 with the named converter.
void BareIcuToUnicode(benchmark::State& state, const char* converterName, const std::string& page)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(converterName, &status);
    for (auto _ : state) {
        // Allocating the output is part of either conversion.
        std::u16string wide(page.size() + 1, u'\0');
        status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(ucnv_toUChars(converter, wide.data(), static_cast<int32_t>(wide.size()), page.data(),
                                               static_cast<int32_t>(page.size()), &status));
    }
    ucnv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_BareIcuToUnicode(benchmark::State& state)
{
    BareIcuToUnicode(state, "windows-936-2000", Page());
}
BENCHMARK(BM_BareIcuToUnicode);

void BM_WideToAnsi(benchmark::State& state)
{
    const qw::ByteBuffer wide = qw::AnsiToWide(Page());
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::WideToAnsi(wide, qw::kCodePageGbk));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_WideToAnsi);

void BM_BareIcuFromUnicode(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-936-2000", &status);
    const std::u16string wide = qw::DecodeToUtf16(Page());
    for (auto _ : state) {
        std::string text(wide.size() * 2 + 1, '\0');
        status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(ucnv_fromUChars(converter, text.data(), static_cast<int32_t>(text.size()), wide.data(),
                                                 static_cast<int32_t>(wide.size()), &status));
    }
    ucnv_close(converter);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_BareIcuFromUnicode);

// The same page in UTF-8, read by the program's own decoder and by ICU's UTF-8 converter.
const std::string& Utf8Page()
{
    static const std::string page = qw::AnsiToUtf8(Page());
    return page;
}

void BM_DecodeUtf8(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::DecodeUtf8(Utf8Page()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Utf8Page().size()));
}
BENCHMARK(BM_DecodeUtf8);

void BM_BareIcuUtf8ToUnicode(benchmark::State& state)
{
    BareIcuToUnicode(state, "UTF-8", Utf8Page());
}
BENCHMARK(BM_BareIcuUtf8ToUnicode);

} // namespace

BENCHMARK_MAIN();
