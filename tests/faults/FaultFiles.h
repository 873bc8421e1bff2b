#pragma once
// What the fault tests look at on disk: a file's bytes, and the temporary files an
// interrupted write may leave beside it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qw::test {

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// Files named "<file>.tmp-..." in `folder`; 0 when the folder cannot be read.
inline int TemporaryFilesIn(const std::string& folder)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        count += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
    return count;
}

} // namespace qw::test
