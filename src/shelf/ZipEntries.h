#pragma once
// A few named files out of an untrusted zip (a reader's backup), read into memory and never
// written to disk. Only entries at the archive's root are looked at, each within a size
// bound and a bound on how far it inflates: a crafted archive costs a bounded read.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

/// The most bytes one entry may give once inflated.
constexpr long long kMaxZipEntryBytes = 64ll << 20;
/// The most an entry may inflate over its compressed size.
constexpr long long kMaxZipRatio = 100;
/// The most entries an archive may hold (a backup holds about twenty).
constexpr long long kMaxZipEntries = 10000;

struct ZipEntries
{
    std::string error; ///< why the archive could not be read at all (UTF-8); "" when it could
    /// The wanted entries found, by name; a zero-byte one is "".
    std::map<std::string, std::string> found;
    /// Why a wanted entry that is there was not read (over a bound, damaged), by name.
    std::map<std::string, std::string> refused;
    /// The names of every entry, as stored (for telling what kind of archive it is).
    std::vector<std::string> names;
};

/// Whether `bytes` begin as a zip archive does.
bool LooksLikeZip(std::string_view bytes);

/// Reads the entries named `wanted` (exact names at the root: "a/bookshelf.json" is not
/// "bookshelf.json") from the archive at `nativePath`.
ZipEntries ReadZipEntries(const std::string& nativePath, const std::vector<std::string>& wanted);

} // namespace qw
