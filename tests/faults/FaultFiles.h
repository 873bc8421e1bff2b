#pragma once
// What the fault tests look at on disk: a file's bytes, and the temporary files an
// interrupted write may leave beside it.

#include "FileBytes.h"

#include <filesystem>
#include <string>

namespace qw::test {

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
