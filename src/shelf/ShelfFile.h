#pragma once
// What a file the reader picks holds of the Android reader's shelf: its backup zip, an
// unpacked backup's bookshelf.json, or the shelf its web service gives. Told apart by their
// contents, never by their names.

#include "shelf/ShelfBook.h"
#include "storage/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qw {

/// The message for a backup of the reader's old version, which this import does not map.
constexpr std::string_view kOldBackupMessage =
    "Legado 2.x backup: import it in Legado 3 via *import old data*, then back up again.";

struct ShelfFile
{
    std::string error; ///< why the file gives no shelf (UTF-8); "" when it does
    std::vector<ShelfBook> books;
    /// The backup's bookSource.json, when it has one.
    std::optional<std::string> sources;
    /// Why the backup's bookSource.json was not read, when it is there and was not.
    std::string sourcesRefused;
    /// The reader's shelves by id (a power of two, the sign bit among them), in the file's order.
    std::vector<std::pair<std::int64_t, std::string>> groups;
};

/// The shelf in a file's text (bookshelf.json, or the web service's answer).
ShelfFile ParseShelfJson(std::string_view json);

/// The shelf in the file at `nativePath`: a zip of any size (its entries bounded), or JSON of
/// at most kMaxZipEntryBytes.
ShelfFile ReadShelfFile(FileSystem& files, const std::string& nativePath);

/// Whether the start of a file (its first bytes) looks like a shelf rather than a book source
/// file: a zip, or JSON that names a book's address before a source's.
bool LooksLikeShelf(std::string_view start);

} // namespace qw
