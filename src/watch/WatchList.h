#pragma once
// The reader's watch list: a text file in the data folder with one book per line, the
// title, "--" and the address of the book's page. Each line becomes a numbered row of the
// book list.

#include "storage/FileSystem.h"
#include "text/Text.h"
#include "watch/BookTable.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace qw {

/// The page check of one row: its 0-based index and the book's address.
using BookCheck = std::function<void(int row, TextView address)>;

/// One line of the list.
struct WatchedBook
{
    Text title;
    Text address;
    bool operator==(const WatchedBook&) const = default;
};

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

/// The books of the list as LoadWatchList reads them, creating the file in the same way.
std::vector<WatchedBook> ReadWatchList(FileSystem& files = LocalFiles());

/// The books of the list as it is on disk now, for following its changes: absent while the
/// file is missing, unreadable or empty (an editor between truncating and writing it), and
/// never creates it.
std::optional<std::vector<WatchedBook>> ReReadWatchList(FileSystem& files = LocalFiles());

/// The books of a list's text.
std::vector<WatchedBook> ParseWatchList(TextView text);

enum class AddBookResult {
    Added,
    NameListed,
    AddressListed,
    /// The name holds "--", ends in "-" or holds a line break: the line would read back
    /// with another title.
    NameUnfit,
    /// The address holds "--" or a blank: the line would read back with another address.
    AddressUnfit,
    /// The file holds a zero byte or bytes that are not text in its encoding: rewriting it
    /// could lose what the reader wrote.
    ListNotText,
    NotWritten
};

/// Appends "title--address" (GBK) to the watch list's file in the file's own encoding (a
/// UTF-8 list stays UTF-8, a GBK one GBK) and line ends (CR LF unless the file has bare LF
/// only), under the data folder's lock, through a symbolic link to its target. A title
/// already listed (ASCII letter case aside, as the comparison store keys compare), an
/// address already listed, a line that would not read back as written, or a file that is
/// not text is refused; the file is then left as it was.
AddBookResult AddToWatchList(TextView title, TextView address, FileSystem& files = LocalFiles());

/// AddToWatchList for many books in one read and one replace of the file, in their order: a
/// book is refused as AddToWatchList would refuse it after the books before it were added.
std::vector<AddBookResult> AddBooksToWatchList(std::span<const WatchedBook> books, FileSystem& files = LocalFiles());

enum class RemoveBookResult {
    Removed,
    /// No line of the file reads as that title and address (another copy removed it, or the
    /// reader edited it).
    NotListed,
    /// As for adding: the file is not text in its encoding, so it is left alone.
    ListNotText,
    NotWritten
};

/// Removes the first line of the watch list that reads as `title` and `address` (GBK), with
/// its line end, and nothing else: the other lines keep their bytes, encoding and line ends.
/// Under the data folder's lock, through a symbolic link to its target, as adding is.
RemoveBookResult RemoveFromWatchList(TextView title, TextView address, FileSystem& files = LocalFiles());

} // namespace qw
