// The book page check's regular expression: RegexObject::Execute plus the two group reads
// over a 300 KB page, beside the floor it stands on, the same GBK to UTF-16 conversion and
// a bare PCRE2 JIT search of the same pattern with the same options.
#include "regex/Pcre2Handles.h"
#include "regex/RegexObject.h"
#include "text/CodePage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The page pattern with its quote markers already replaced.
const std::string kPattern = "target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>";

const std::string& Page()
{
    static const std::string page = [] {
        // Chapter links in GBK ("第一千二百章 风起云涌"), and the update block near the end.
        const std::string line = "<li><a href=\"/book/123/456.html\" target=\"_self\">\xB5\xDA\xD2\xBB\xC7\xA7"
                                 "\xB6\xFE\xB0\xD9\xD5\xC2 \xB7\xE7\xC6\xF0\xD4\xC6\xD3\xBF</a></li>\r\n";
        std::string text = "<html><head><meta charset=\"gbk\"></head><body>\r\n";
        while (text.size() < 300 * 1024)
            text += line;
        text += "<a href=\"/c/9\" target=\"_blank\">\xB5\xDA\xB0\xCB\xB0\xD9\xD5\xC2</a><i>&#183;</i>"
                "<em class=\"time\">2026-12-15 20:00</em>\r\n</body></html>";
        return text;
    }();
    return page;
}

void BM_RegexObjectBookPage(benchmark::State& state)
{
    for (auto _ : state) {
        qw::RegexObject regex;
        regex.Execute(kPattern, Page(), {.quoteMarker = true});
        if (regex.SubMatchCount() == 2) {
            benchmark::DoNotOptimize(regex.SubMatchText(1, 1));
            benchmark::DoNotOptimize(regex.SubMatchText(1, 2));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_RegexObjectBookPage);

void BM_BarePcre2BookPage(benchmark::State& state)
{
    const std::u16string pattern = qw::DecodeToUtf16(kPattern);
    for (auto _ : state) {
        const std::u16string subject = qw::DecodeToUtf16(Page());
        int error = 0;
        PCRE2_SIZE offset = 0;
        qw::Pcre2Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE, &error, &offset, nullptr));
        pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
        qw::Pcre2MatchData data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                   PCRE2_NO_UTF_CHECK, data.get(), nullptr);
        if (rc == 3) {
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            benchmark::DoNotOptimize(
                qw::EncodeFromUtf16(std::u16string_view(subject).substr(ovector[2], ovector[3] - ovector[2])));
            benchmark::DoNotOptimize(
                qw::EncodeFromUtf16(std::u16string_view(subject).substr(ovector[4], ovector[5] - ovector[4])));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}
BENCHMARK(BM_BarePcre2BookPage);

} // namespace

BENCHMARK_MAIN();
