/*
 * Checks the size limit on the book sources file at its exact edge: one byte over loads nothing,
 * the limit itself loads the source.
 */
#include "read/BookSourceFile.h"

#include "BookSourceJson.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::SourceJson;

class SourcesFile : public testing::Test
{
protected:
    SourcesFile()
    {
        // The path is the program's own sources file, so it is removed before and after each test
        // to keep one from seeing another's data.
        std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
        std::filesystem::remove(Path());
    }
    ~SourcesFile() override { std::filesystem::remove(Path()); }
    static std::string Path() { return NativePath(BookSourcesFile()); }
    static void Write(const std::string& utf8) { std::ofstream(Path(), std::ios::binary) << utf8; }
};

TEST_F(SourcesFile, AFileOverTheLimitIsNotRead)
{
    std::string big = "[" + SourceJson("http://a.test", "铁谷站", "class.list@tag.a.-1@text") + "]";
    // JSON allows trailing spaces, so the padded text stays valid and its size alone can explain
    // an empty result.
    big.resize(static_cast<std::size_t>(kMaxBookSourcesBytes) + 1, ' ');
    Write(big);
    LocalFileSystem files;
    EXPECT_TRUE(LoadBookSourcesFrom(files, Path()).Sources().empty());
    big.resize(static_cast<std::size_t>(kMaxBookSourcesBytes), ' ');
    Write(big);
    EXPECT_EQ(LoadBookSourcesFrom(files, Path()).Sources().size(), 1u);
}

} // namespace
} // namespace qw
