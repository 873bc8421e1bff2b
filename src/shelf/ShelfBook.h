#pragma once
// One book of the Android reader's shelf as its backup writes it, and what this program can
// make of it: whether it can be watched at all, the address its list line holds, the request
// options its address carries, and a title the list can hold.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw {

/// The fields of a shelf entry the import uses (UTF-8, as written; absent ones empty).
struct ShelfBook
{
    std::string name;
    std::string author;
    std::string bookUrl;
    bool hasBookUrl = false;
    std::string origin; ///< the bookSourceUrl of the source that reads it
    std::string latestChapter;
    /// Bit flags (8 a web text, 256 local…); before late 2022 a kind, 0 to 3.
    std::int64_t type = 8;
    std::int64_t group = 0; ///< the reader's shelves, a bit each
    bool canUpdate = true;
};

/// A book address split where its request options begin: at the first comma followed (after
/// blanks) by "{". An address that needs a script is never split.
struct BookAddress
{
    std::string address; ///< what is fetched, trimmed
    std::string charset; ///< the options' charset, "" for none
    std::vector<std::pair<std::string, std::string>> headers;
};
BookAddress SplitBookAddress(std::string_view bookUrl);

/// Why a book cannot be watched (UTF-8, for the reader); "" when it can: no address (a shelf
/// export's list of titles), a local or remote-drive book, a temporary one, audio, images, a
/// download-only source, an address that needs a script or is no web address.
std::string SkipReason(const ShelfBook& book);
/// The same with the book's address already split (SplitBookAddress of its bookUrl).
std::string SkipReason(const ShelfBook& book, const BookAddress& split);

/// `name` made fit for a list line (title--address): a line break or another control becomes
/// a blank (ShownUtf8: 200 characters at most), surrounding blanks go, and a run of "-" that
/// could read as the separator, and one at the end, become full-width dashes.
std::string FitTitle(std::string_view name);

} // namespace qw
