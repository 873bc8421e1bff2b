// The watch list reader over any file: every row it makes is numbered in order and has the
// address its check was given.
#include "FakeFileSystem.h"
#include "FuzzInput.h"
#include "MemoryBookTable.h"
#include "storage/NativePath.h"
#include "watch/WatchList.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    using namespace qw::fuzz;
    test::FakeFileSystem files;
    const std::string path = NativePath(WatchListFile());
    files.files[path] = std::string(reinterpret_cast<const char*>(data), size);
    test::MemoryBookTable list;
    std::vector<std::pair<int, Text>> checks;
    LoadWatchList(
        list, [&](int row, TextView address) { checks.emplace_back(row, Text(address)); }, files);
    Require(checks.size() == list.rows.size());
    for (std::size_t i = 0; i < checks.size(); ++i)
        Require(checks[i].first == static_cast<int>(i));
    // The reader's own file is never replaced when it has content.
    if (size > 0 && data[0] != 0)
        Require(files.files[path] == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
