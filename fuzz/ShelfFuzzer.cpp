// A reader's shelf file, hostile: any bytes, as a backup zip or as JSON. Reading it never
// crashes, never reads an entry past its bounds, and what it gives of each book fits the
// watch list: a title without "--", a line break or a trailing "-", an address without blanks or controls.
#include "FuzzInput.h"
#include "shelf/ShelfBook.h"
#include "shelf/ShelfFile.h"
#include "storage/LocalFileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The zip reader takes a path: one file of this process's own, rewritten for each input and
// removed at the end.
struct InputFile
{
    std::string path;
    InputFile()
    {
        char pattern[] = "/tmp/fuzz-shelf-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            std::abort();
        ::close(fd);
        path = pattern;
    }
    ~InputFile() { std::remove(path.c_str()); }
};

const std::string& InputPath()
{
    static const InputFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const ShelfFile shelf = ReadShelfFile(LocalFiles(), InputPath());
    fuzz::Require(shelf.error.empty() || shelf.books.empty());
    for (const ShelfBook& book : shelf.books) {
        (void)SkipReason(book);
        const std::string title = FitTitle(book.name);
        fuzz::Require(title.find("--") == std::string::npos && !title.ends_with('-'));
        fuzz::Require(title.find_first_of("\r\n") == std::string::npos);
        const BookAddress split = SplitBookAddress(book.bookUrl);
        for (const char c : split.address)
            fuzz::Require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
    }
    return 0;
}
