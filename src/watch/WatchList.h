#pragma once
// The reader's watch list: a text file in the data folder with one book per line, the
// title, "--" and the address of the book's page. It is read once at start; each line
// becomes a numbered row of the book list, and the row's page check runs as soon as the
// row exists.

#include "storage/FileSystem.h"
#include "text/Text.h"
#include "watch/BookTable.h"

#include <functional>

namespace qw {

/// The page check of one row: its 0-based index and the book's address.
using BookCheck = std::function<void(int row, TextView address)>;

/// DataFolder + "小说配置.txt".
Text WatchListFile();

/// The two sample books written when there is no list yet: lines joined by one CR LF,
/// none after the second.
Text DefaultWatchList();

/// Fills `list` from the watch list, creating the file with the sample books when it is
/// missing or empty. Lines are CR LF separated and empty lines skipped; the title is what
/// stands before the first "--", the address what stands after the last. A list saved as
/// UTF-8 by a desktop editor is read as UTF-8; anything else is GBK.
void LoadWatchList(BookTable& list, const BookCheck& check = {}, FileSystem& files = LocalFiles());

} // namespace qw
