#pragma once
// The one fetch of a book's page at start: the newest chapter and its update time are read
// from the page with the site's pattern and put into the book's row.

#include "text/Text.h"
#include "watch/BookTable.h"

#include <cstddef>

namespace qw {

/// The pattern over the page source: the chapter link's text, the separator markup and the
/// time element, on one line.
extern const TextView kBookPagePattern;

/// A real book page is well under 1 MiB; a longer one is a failed read for that book, so a
/// hostile page cannot take the machine's memory on its way to the pattern.
constexpr std::size_t kMaxBookPageBytes = 8u << 20;

/// Fills columns 2 and 3 of `row` from the first match on the page at `address`; leaves
/// them alone when the page cannot be fetched or is cut short, is larger than
/// kMaxBookPageBytes, comes with a status other than 2xx, or does not match.
void CheckBook(BookTable& list, int row, TextView address);

} // namespace qw
