// Loading a 10,000-line watch list into the window's book list (rows only, no page checks),
// from a file in a private temporary home, on the offscreen platform.
#include "app/BookListView.h"
#include "storage/NativePath.h"
#include "watch/WatchList.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include "BenchHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void BM_LoadWatchList10k(benchmark::State& state)
{
    std::string content;
    for (int i = 0; i < 10000; ++i)
        content += "\xCA\xE9" + std::to_string(i) + "--https://127.0.0.1/info/" + std::to_string(i) + "\r\n"; // 书
    const std::string file = qw::NativePath(qw::WatchListFile());
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << content;

    qw::BookListView list;
    for (auto _ : state) {
        qw::LoadWatchList(list);
        benchmark::DoNotOptimize(list.RowCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_LoadWatchList10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    qw::bench::BenchHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
