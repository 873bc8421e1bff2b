#pragma once
// Zip archives made for a test, as a backup tool or an attacker would make them.

#include <string>
#include <vector>

namespace qw::test {

struct ZipItem
{
    std::string name; ///< as stored: "a/b.json" and "../b.json" are allowed here
    std::string bytes;
};

/// Writes `items` deflated into a new archive at `path`; fails the test when it cannot.
void WriteZip(const std::string& path, const std::vector<ZipItem>& items);

} // namespace qw::test
