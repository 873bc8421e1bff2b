#pragma once
// The one fetch of a book's page at start: the newest chapter and its update time are read
// from the page with the site's pattern and put into the book's row.

#include "text/Text.h"
#include "watch/BookTable.h"

namespace qw {

/// The pattern over the page source: the chapter link's text, the separator markup and the
/// time element, on one line.
extern const TextView kBookPagePattern;

/// Fills columns 2 and 3 of `row` from the first match on the page at `address`; leaves
/// them alone when the page cannot be fetched, comes with a status other than 2xx, or does
/// not match.
void CheckBook(BookTable& list, int row, TextView address);

} // namespace qw
