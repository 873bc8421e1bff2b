#pragma once
// A file's bytes as the tests look at them; "" when it cannot be read.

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

} // namespace qw::test
