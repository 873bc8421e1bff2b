// A book source file and a page read together, both hostile: any bytes, cut at a zero byte
// into a source file and a page. Every source of the file reads the page as the reading
// layer does, its table of contents included, every page of the book's site being this
// page again, so a chain of next pages runs to its bound. No crash, no endless read, and a
// read that finds nothing always says why. The first two sources of a file are read.
#include "FuzzInput.h"
#include "read/ChapterReader.h"
#include "source/BookSources.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    const std::vector<Text> pieces = fuzz::Pieces(data, size, 2);
    const BookSources sources = BookSources::Parse(pieces[0]);
    const std::string page = pieces[1];
    int fetched = 0;
    const BookPageSite site{"https://read.example.org/b/1/", "",
                            [&](const std::string& address, std::string*) -> std::optional<FetchedPage> {
                                ++fetched;
                                return FetchedPage{page, address};
                            }};
    // Two sources at most: each may spend a few search budgets, and an input has ten seconds.
    for (std::size_t i = 0; i < sources.Sources().size() && i < 2; ++i) {
        const BookSource& source = sources.Sources()[i];
        fetched = 0;
        ChapterReading result;
        ReadChapter(page, nullptr, result, nullptr, &source, &site);
        fuzz::Require(result.found ? !result.chapter.empty() : !result.reason.empty());
        fuzz::Require(fetched <= kMaxTocPages);
    }
    return 0;
}
