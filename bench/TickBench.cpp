// A tick over 1,000 books whose chapters all match a 1,000-key comparison store, beside the
// floor: one read and parse of that store file. No alert is raised.
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "watch/ChangeWatch.h"

#include <benchmark/benchmark.h>

#include "BenchHome.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two benchmarks share one fixture, built on first use: an in-memory table and a store file
// written from the same strings. The timer, prompt and player do nothing, so a tick waits on no
// person and plays no sound. main creates the home first, because the fixture asks for the store's
// path and writes there.
const qw::Text kSection = "\xB6\xD4\xB1\xC8\xB8\xFC\xD0\xC2"; // 对比更新

class Table final : public qw::BookTable
{
public:
    std::vector<std::array<qw::Text, 4>> rows;
    void DeleteAllRows() override { rows.clear(); }
    // Returns the new row's index, so on an empty table the i-th append gives row i, which the
    // fixture relies on.
    int AppendRow() override
    {
        rows.emplace_back();
        return static_cast<int>(rows.size()) - 1;
    }
    // Neither index is checked: the row must exist already and the column must be 0 to 3.
    void SetCellText(int row, int column, qw::TextView text) override
    {
        rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = qw::Text(text);
    }
    qw::Text CellText(int row, int column) const override
    {
        return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    int RowCount() const override { return static_cast<int>(rows.size()); }
};

class NoTimer final : public qw::PeriodicTimer
{
public:
    int Period() const override { return 5000; }
    void SetPeriod(int) override {}
};

class NoPrompt final : public qw::Prompt
{
public:
    Result Ask(qw::TextView, Style, qw::TextView, int) override { return kTimedOut; }
};

class NoPlayer final : public qw::TunePlayer
{
public:
    void Play(const std::string&, int) override {}
};

struct Fixture
{
    Table table;
    std::string storePath;
    Fixture()
    {
        std::string content = "[" + kSection + "]\r\n";
        for (int i = 0; i < 1000; ++i) {
            const std::string title = "\xCA\xE9" + std::to_string(i);                                 // 书<i>
            const std::string chapter = "\xB5\xDA" + std::to_string(i) + "\xD5\xC2 \xB7\xE7\xC6\xF0"; // 第<i>章 风起
            table.AppendRow();
            table.SetCellText(i, 1, title);
            table.SetCellText(i, 2, chapter);
            // For i = 7 the line is 书7=第7章 风起, the same bytes as columns 1 and 2 of row 7; a
            // difference here would look like a changed chapter.
            content.append(title).append("=").append(chapter).append("\r\n");
        }
        storePath = qw::NativePath(qw::ChangeWatch::ComparisonStorePath());
        std::filesystem::create_directories(std::filesystem::path(storePath).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a benchmark reads it. Binary mode leaves the \r\n as written.
        std::ofstream(storePath, std::ios::binary) << content;
    }
};

Fixture& Shared()
{
    // A local static is built at the first call; at namespace scope it would be built before main
    // has made the home.
    static Fixture fixture;
    return fixture;
}

void BM_Tick1000Rows(benchmark::State& state)
{
    Fixture& fixture = Shared();
    NoTimer timer;
    NoPrompt prompt;
    NoPlayer player;
    qw::ChangeWatch watch(fixture.table, timer, prompt, player);
    watch.OnCheckTimer(); // the first tick parses the store, as any later change would
    for (auto _ : state)
        watch.OnCheckTimer();
}
BENCHMARK(BM_Tick1000Rows)->Unit(benchmark::kMicrosecond);

void BM_ReadAndParseStoreOnce(benchmark::State& state)
{
    Fixture& fixture = Shared();
    // No title is "x", so the lookup matches none of the 1,000 keys.
    for (auto _ : state)
        benchmark::DoNotOptimize(qw::ProfileFile(fixture.storePath).Read(kSection, "x"));
}
BENCHMARK(BM_ReadAndParseStoreOnce)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[])
{
    qw::bench::BenchHome home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
