#pragma once
// The newest chapter as a book source's table of contents gives it, when the book page's own
// rule gives none: the table's address (the book page itself, or a page the source names on
// it), its first page and the pages it links to next, on the book's own site only and 20
// pages at most, and the last entry with a title in reading order.

#include "source/BookSources.h"
#include "source/RuleVariables.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace qw {

/// A page of the book's site, fetched: its text (UTF-8) and the address it finally came from.
struct FetchedPage
{
    std::string utf8;
    std::string finalAddress;
};

/// Fetches a page of the book's site at an address (UTF-8); nullopt, with the reason, when
/// it cannot be read. Called on the reading thread, one page at a time.
using PageFetch = std::function<std::optional<FetchedPage>(const std::string& address, std::string* error)>;

/// The book page being read, for what its source's table of contents needs of it.
struct BookPageSite
{
    std::string address;      ///< as the watch list has it (UTF-8)
    std::string finalAddress; ///< after redirects; "" when the same
    PageFetch fetch;          ///< empty: no other page can be read
};

/// A read of the table of contents reads at most this many pages.
inline constexpr int kMaxTocPages = 20;

struct TocReading
{
    std::string newest;  ///< the newest chapter's title (UTF-8); "" when none was found
    std::string address; ///< the table's first page (UTF-8)
    bool cut = false;    ///< kMaxTocPages ended the read before the table's end
    int pages = 0;       ///< how many pages of the table were read
    std::string reason;  ///< why nothing was found
};

/// Reads the newest chapter from `source`'s table of contents. `tocUrl` is what the
/// source's tocUrl rule gave on the book page ("" for the book page itself), `bookPage` the
/// book page's text as it came (UTF-8). The rules over all its pages together have one
/// search budget (kSearchBudget); the fetches are the fetcher's to bound. `variables` are
/// the book's, which its rules put and get.
TocReading ReadFromToc(const BookSource& source, const std::string& tocUrl, const std::string& bookPage,
                       const BookPageSite* site, const std::atomic<bool>* cancel, RuleVariables* variables = nullptr);

/// `reference` resolved against `base` (both UTF-8), as a browser resolves a link.
std::string ResolvedAddress(const std::string& base, const std::string& reference);

/// Whether two addresses are on one site: the same host, or hosts under the same domain
/// (m.example.com and www.example.com; a.example.com.cn and b.example.com.cn). An address
/// that is not http or https is on no site.
bool OnSameSite(const std::string& a, const std::string& b);

} // namespace qw
