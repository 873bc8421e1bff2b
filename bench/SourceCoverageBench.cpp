// How many of the book sources readers share this program can run: reads every file of an
// archive of real source files (by default the project's test data beside the repository),
// keeps each distinct bookSourceUrl once (its copy in the last file read, files in name
// order, as a later source replaces an earlier one), and prints how many give a newest
// chapter and how (by lastChapter, by the table of contents), the commonest reasons for the rest, and the time the
// reading took.
//
//   bench_source_coverage [ARCHIVE.tar.xz | FOLDER]
#include "source/BookSources.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

/// Unpacks `archive` into a new folder with tar (no shell); empty on failure.
fs::path Unpacked(const fs::path& archive)
{
    char folder[] = "/tmp/quillwatch-sources-XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    const std::string from = archive.string();
    std::vector<std::string> arguments = {"tar", "-xJf", from, "-C", folder};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "tar", nullptr, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return folder;
}

std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char* argv[])
{
    const fs::path given = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLWATCH_SOURCE_ARCHIVE);
    fs::path folder = given;
    bool unpacked = false;
    if (fs::is_regular_file(given)) {
        folder = Unpacked(given);
        unpacked = !folder.empty();
        if (!unpacked) {
            std::fprintf(stderr, "could not unpack %s\n", given.c_str());
            return 1;
        }
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md" && entry.path().extension() != ".tsv")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    const auto started = std::chrono::steady_clock::now();
    std::map<std::string, qw::BookSource> distinct;
    long long objects = 0;
    int unreadable = 0;
    for (const fs::path& file : files) {
        std::string error;
        const qw::BookSources sources = qw::BookSources::Parse(Contents(file), &error);
        if (!error.empty()) {
            ++unreadable;
            continue;
        }
        for (const qw::BookSource& source : sources.Sources()) {
            ++objects;
            distinct.insert_or_assign(source.url, source);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    long long runs = 0;
    long long byToc = 0;
    long long withToc = 0; ///< run by lastChapter, the table of contents behind it
    long long disabled = 0;
    std::map<std::string, long long> reasons;
    for (const auto& [url, source] : distinct) {
        disabled += source.enabled ? 0 : 1;
        // A disabled source is the reader's choice: it counts by whether it could run.
        if (source.unsupported.empty()) {
            ++runs;
            byToc += source.lastChapterRefused ? 1 : 0;
            withToc += !source.lastChapterRefused && source.ReadsToc() ? 1 : 0;
        } else
            ++reasons[source.unsupported];
    }
    std::vector<std::pair<long long, std::string>> commonest;
    for (const auto& [reason, count] : reasons)
        commonest.emplace_back(count, reason);
    std::sort(commonest.begin(), commonest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    const double total = static_cast<double>(std::max<std::size_t>(1, distinct.size()));
    std::printf("%zu files (%d not a source file), %lld source objects, %zu distinct bookSourceUrl (%lld of them "
                "disabled)\n",
                files.size(), unreadable, objects, distinct.size(), disabled);
    std::printf("give a newest chapter: %lld (%.1f%%): by lastChapter %lld (of them %lld with the table of contents "
                "behind it), by the table of contents alone %lld (%.1f%%)\n",
                runs, 100.0 * static_cast<double>(runs) / total, runs - byToc, withToc, byToc,
                100.0 * static_cast<double>(byToc) / total);
    std::printf("the commonest reasons for the rest:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(10, commonest.size()); ++i)
        std::printf("  %6lld (%4.1f%%)  %s\n", commonest[i].first,
                    100.0 * static_cast<double>(commonest[i].first) / total, commonest[i].second.c_str());
    std::printf("reading every file took %.2f s\n", seconds);
    if (unpacked)
        fs::remove_all(folder);
    return 0;
}
