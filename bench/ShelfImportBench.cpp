// A reader's whole shelf moved over: a backup zip of 5,000 books (each with the fields the
// Android reader writes, an intro and a source's state among them, about 6 MB), 600 book
// sources and 8 shelves, imported into an empty data folder, and the same backup imported
// again (every book already there). Prints the median wall and CPU times of five runs each.
#include "BenchHome.h"
#include "shelf/ShelfImport.h"
#include "storage/DirectoryTree.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kBooks = 5000;
constexpr int kSources = 600;

// Builds the JSON by hand, with no escaping step, so every inserted piece must already be valid
// inside a JSON string.
std::string Shelf()
{
    std::string text = "[";
    const std::string intro(300, 'x');
    // The raw string keeps its backslashes, so the quotes arrive escaped: the field is a JSON
    // string whose text is itself an object, {"custom":"vvv..."}.
    const std::string variable = R"({\"custom\":\")" + std::string(400, 'v') + R"(\"})";
    for (int i = 0; i < kBooks; ++i) {
        const std::string n = std::to_string(i);
        // The separator goes before each entry, with no comma before the first, so the array never
        // ends in a stray comma.
        text += (i ? ",\n" : "\n");
        // The number n makes each bookUrl distinct, while the other values repeat in cycles. Book
        // 610 gets host 610 % 40 = 10, source 610 % 600 = 10 and group 1 << (610 % 8) = 4, and as
        // a multiple of ten it has canUpdate false. The origin must be spelled like the
        // bookSourceUrl in Sources(), and the group must be one of the ids in Groups().
        text += R"(  {"bookUrl":"https://www.novel)" + std::to_string(i % 40) + R"(.example/book/)" + n +
                R"(/","tocUrl":"https://m.novel.example/book/)" + n + R"(/list","origin":"https://source)" +
                std::to_string(i % kSources) + R"(.example","originName":"来源","name":"第)" + n +
                R"(部 斗破苍穹","author":"天蚕土豆","kind":"玄幻,连载","intro":")" + intro +
                R"(","coverUrl":"https://img.example/)" + n + R"(.jpg","type":8,"group":)" + std::to_string(1 << (i % 8)) +
                R"(,"latestChapterTitle":"第)" + n + R"(章 风起","latestChapterTime":1717000000000,)"
                R"("lastCheckTime":1717003600000,"totalChapterNum":310,"durChapterIndex":120,"canUpdate":)" +
                (i % 10 == 0 ? "false" : "true") + R"(,"variable":")" + variable + R"("})";
    }
    return text + "\n]";
}

std::string Sources()
{
    std::string text = "[";
    for (int i = 0; i < kSources; ++i) {
        text += (i ? ",\n" : "\n");
        text += R"({"bookSourceUrl":"https://source)" + std::to_string(i) + R"(.example","bookSourceName":"源)" +
                std::to_string(i) + R"(","bookSourceGroup":"精品","enabled":true,"searchUrl":"/search?q={{key}}",)"
                R"("ruleSearch":{"bookList":"class.list@tag.li","name":"tag.a@text","bookUrl":"tag.a@href"},)"
                R"("ruleBookInfo":{"name":"tag.h1@text","lastChapter":"class.last@tag.a@text","tocUrl":"class.toc@href"},)"
                R"("ruleToc":{"chapterList":"id.list@tag.a","chapterName":"text","chapterUrl":"href"},)"
                R"("ruleContent":{"content":"id.content@html"}})";
    }
    return text + "\n]";
}

std::string Groups()
{
    // The text opens with a complete first element, so each shelf after it can begin with a comma.
    // The shelf ids are single bits, 1, 2, 4 up to 128, matching the books' group values.
    std::string text = R"([{"groupId":-1,"groupName":"全部"})";
    for (int i = 0; i < 8; ++i)
        text += R"(,{"groupId":)" + std::to_string(1 << i) + R"(,"groupName":"书架)" + std::to_string(i) + "\"}";
    return text + "]";
}

void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it and reads
    // it only in zip_close. The entries must therefore stay alive and unchanged until the close.
    for (const auto& [name, bytes] : entries)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
    if (!archive || zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Counts the CPU time of all the process's threads, so a difference can exceed the wall time if
// work runs in parallel.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Takes its own copy, so sorting leaves the caller's order alone. Five values give index 5 / 2 =
// 2, the middle one; an even count gives the upper of the two middle ones. The list must not be
// empty.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    qw::bench::BenchHome home;
    // The backup is written once and read by all ten imports, so it must lie outside DataFolder(),
    // which is deleted before each run.
    const std::string backup = std::string(std::getenv("HOME")) + "/backup2026-12-17.zip";
    const std::string shelf = Shelf();
    const std::string sources = Sources();
    WriteZip(backup, {{"bookshelf.json", shelf}, {"bookSource.json", sources}, {"bookGroup.json", Groups()}});
    std::printf("backup: %d books (%.1f MB of bookshelf.json), %d sources (%.1f MB), zip %.1f MB\n", kBooks,
                static_cast<double>(shelf.size()) / 1e6, kSources, static_cast<double>(sources.size()) / 1e6,
                static_cast<double>(std::filesystem::file_size(backup)) / 1e6);
    std::vector<double> firstWall, firstCpu, againWall, againCpu;
    for (int run = 0; run < 5; ++run) {
        // Without this reset, the books of the run before would still be there and the first
        // import would add nothing.
        std::filesystem::remove_all(qw::NativePath(qw::DataFolder()));
        qw::MakeDirectoryTree(qw::DataFolder());
        // The order matters: the false pass fills the folder that the true pass then finds full.
        for (const bool again : {false, true}) {
            const double cpu = CpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            const qw::ShelfImport result = qw::ImportShelf(qw::LocalFiles(), backup);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Checks that the timed import did the intended work: 5,000 added and 0 already there
            // at first, then 0 and 5,000. Any other result ends the benchmark with status 1 before
            // a median is printed.
            if (result.added != (again ? 0 : kBooks) || result.already != (again ? kBooks : 0)) {
                std::fprintf(stderr, "unexpected result:\n%s\n", qw::ShelfImportSummary(result).c_str());
                return 1;
            }
            (again ? againWall : firstWall).push_back(wall);
            (again ? againCpu : firstCpu).push_back(CpuSeconds() - cpu);
        }
    }
    std::printf("first import: median %.3f s wall, %.3f s CPU (5 runs)\n", Median(firstWall), Median(firstCpu));
    std::printf("again:        median %.3f s wall, %.3f s CPU (5 runs)\n", Median(againWall), Median(againCpu));
    return 0;
}
