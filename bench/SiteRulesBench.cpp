// Parsing a rules file of many sections: the time per section stays the same from 10,000
// to 40,000 sections (a parse that compared each section with all before it grew with the
// square of the count). And one rule's search that runs away, against its 2-second budget.
#include "read/SiteRules.h"
#include "text/CodePage.h"
#include "watch/BookCheck.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_ParseSiteRules(benchmark::State& state)
{
    std::string utf8;
    for (int section = 0; section < state.range(0); ++section)
        utf8 += "[host" + std::to_string(section) + ".test]\r\n章节规则=<b>(.*?)</b>\r\n最短间隔=1\r\n";
    const qw::Text text = qw::Utf8ToAnsi(utf8);
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::SiteRules::Parse(text).Rules().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseSiteRules)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_RunawayRuleGivesUp(benchmark::State& state)
{
    const qw::SiteRule rule{.host = "site.test", .pattern = "(?:x|x){0,18}y"};
    qw::Text page;
    while (page.size() < 15000)
        page += qw::Text(18, 'x') + "a";
    page += "y";
    for (auto _ : state) {
        qw::BookPageResult result;
        qw::ReadChapter(page, &rule, result);
        benchmark::DoNotOptimize(result.reason);
    }
}
BENCHMARK(BM_RunawayRuleGivesUp)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
