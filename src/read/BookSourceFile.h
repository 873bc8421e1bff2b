#pragma once
// The reader's book sources on disk: 书源.json in the data folder, read when it changes, and
// the import that merges a shared file into it.

#include "source/BookSources.h"
#include "storage/FileSystem.h"
#include "text/Text.h"

#include <string>
#include <string_view>

namespace qw {

/// Where the reader's sources are kept: 书源.json beside the watch list (GBK).
Text BookSourcesFile();

/// The sources in the file at `nativePath`: none when it is missing, larger than
/// kMaxBookSourcesBytes or not a source file (the reason is logged).
BookSources LoadBookSourcesFrom(FileSystem& files, const std::string& nativePath);

/// Imports the source file at `nativeFile` into the reader's sources file (BookSourcesFile),
/// replacing it whole; nothing is written when nothing is imported, or when it cannot be.
SourceImport ImportBookSources(FileSystem& files, const std::string& nativeFile);
/// The same for a source file's text already read (a backup's bookSource.json).
SourceImport ImportBookSourcesText(FileSystem& files, std::string_view imported);

} // namespace qw
