#pragma once
// What the reader has set for single books, kept beside the watch list (书籍设置.json) and
// keyed by the book's address as the list writes it, so that a line's title can change and
// the setting stays: the book source that reads the book (by its bookSourceUrl, exactly),
// whether the book is paused, the reader's shelves it came from, and the request options
// its address carried. The list's own format never changes for it.

#include "storage/FileSystem.h"
#include "text/Text.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qw {

struct BookSetting
{
    /// The bookSourceUrl of the source that reads this book, byte for byte (UTF-8); "" for
    /// the source the address finds.
    std::string origin;
    /// Read only when the reader asks ("立即检查"), never in the rounds.
    bool paused = false;
    /// The reader's shelves (UTF-8), shown as tags.
    std::vector<std::string> groups;
    /// A charset label the page is read with, in place of the page's own (UTF-8); "" for none.
    std::string charset;
    /// Header lines the request adds, after the source's (a name given here replaces the
    /// source's line of that name).
    std::vector<std::pair<std::string, std::string>> headers;

    bool Empty() const { return origin.empty() && !paused && groups.empty() && charset.empty() && headers.empty(); }
    bool operator==(const BookSetting&) const = default;
};

/// Every book's setting, by address (GBK, as the list holds it).
using BookSettings = std::map<Text, BookSetting>;

/// DataFolder + "书籍设置.json".
Text BookSettingsFile();

/// The settings in the text of the file: a JSON object of addresses (UTF-8). What is not
/// such an object, or not of the expected types, is left out.
BookSettings ParseBookSettings(std::string_view json);
/// The file's text for `settings` (empty settings are left out), one book to a line.
std::string BookSettingsText(const BookSettings& settings);

/// The settings file as it is now; none when it is missing, unreadable or over 64 MiB.
BookSettings LoadBookSettingsFrom(FileSystem& files, const std::string& nativePath);

/// Reads, changes with `change` and replaces the settings file under the data folder's lock,
/// as the watch list is changed; false when it could not be read or written (nothing is
/// written then).
bool ChangeBookSettings(const std::function<void(BookSettings&)>& change, FileSystem& files = LocalFiles());

} // namespace qw
