#pragma once
// Moving a reader's shelf over from the Android reader in one step: each web book becomes a
// line of the watch list, the chapter the reader last saw there its confirmed chapter, its
// source comes along into 书源.json and reads it, and what cannot be watched is counted with
// its reason. Runs off the window's thread; a second run of the same file adds nothing.

#include "storage/FileSystem.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qw {

struct ShelfImport
{
    std::string error; ///< why nothing was imported (UTF-8); "" when the shelf was read
    int read = 0;      ///< books in the file
    int added = 0;
    int paused = 0;  ///< of the added, those the reader did not let the other reader refresh
    int already = 0; ///< on the list already (the same address, or the same title)
    /// The books skipped, by reason, with their counts.
    std::map<std::string, int> skipped;
    /// Titles the list could not hold as they were: the book's name and the title written.
    std::vector<std::pair<std::string, std::string>> renamed;
    int repeatedAddresses = 0; ///< entries whose address an earlier entry had (the last one counts)
    int repeatedNames = 0;     ///< (name, author) pairs given by more than one address
    bool sourcesInFile = false;
    std::string sourcesError; ///< why the file's sources were not merged
    int sourcesMerged = 0;
    int sourcesRunnable = 0;
    int booksWithSource = 0; ///< of the added, those whose own source runs
    /// Writing the store, the settings or the list failed (UTF-8); "" when none did.
    std::string writeError;

    /// Nothing could be watched: no book added nor already there.
    bool NothingImported() const { return !error.empty() || added + already == 0; }
};

/// Calls `progress(done, total)` now and then while books are taken; `cancel` ends the
/// import between steps (what was written stays).
struct ShelfImportHooks
{
    std::function<void(int done, int total)> progress{};
    const std::atomic<bool>* cancel = nullptr;
};

/// Imports the shelf in the file at `nativePath` (a backup zip, bookshelf.json, or the web
/// service's shelf) into the data folder: the sources merged first, then the books' settings
/// and confirmed chapters, and the watch list last, so a book appears with all it needs.
ShelfImport ImportShelf(FileSystem& files, const std::string& nativePath, const ShelfImportHooks& hooks = {});

/// What the reader is told (UTF-8, plain text, one fact a line).
std::string ShelfImportSummary(const ShelfImport& result);

} // namespace qw
