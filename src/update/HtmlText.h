#pragma once
// The visible text of an HTML fragment, as a browser would render it into plain text: in
// document order, character references decoded, line breaks (CR LF) between block elements
// and at <br>. Nothing in the fragment is run or loaded.

#include "text/Text.h"

namespace qw {

Text HtmlToText(TextView html);

} // namespace qw
