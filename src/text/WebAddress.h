#pragma once
// The one rule for which addresses are web pages: the program hands only these to the
// desktop's browser or puts them in a feed. A line of the list is the reader's text, and a
// file: or javascript: address must never reach an opener.

#include <QString>

namespace qw {

/// `text` trimmed when it is a valid http or https address with a host; "" otherwise.
QString WebPageAddress(const QString& text);

} // namespace qw
