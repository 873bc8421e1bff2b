#pragma once
// Marker and splitting helpers over GBK text: cut a text at a marker, take what lies
// between two markers, split at a separator. They are how the program takes apart
// watch-list lines, header blocks and notes. None of them fails: a missing marker gives "".

#include "text/Text.h"

#include <vector>

namespace qw {

/// Splits at every `separator` ("," when empty) and keeps the non-empty pieces. A positive
/// `maxCount` stops after that many pieces, empty ones counted, and drops the rest; a
/// negative one gives nothing. Returns the number of texts in `pieces`, which is emptied first.
int SplitNonEmpty(TextView text, TextView separator, int maxCount, std::vector<Text>& pieces);

/// Cuts at every `separator` (never inside a two-byte character). Unlike SplitNonEmpty,
/// every piece before a separator is an item, empty ones too; the piece after the last one
/// only if not empty; and there is no default separator or count.
std::vector<Text> SplitItems(TextView text, TextView separator);

/// The bytes before an occurrence of `marker`. start 0: the first occurrence; p > 0: the
/// first at or after p; -1: the last; -k: the last within the first L - k bytes.
Text TextBefore(TextView text, TextView marker, int start = 0, bool ignoreCase = false);

/// The bytes after an occurrence of `marker`. start 0: the last occurrence; p > 0: the last
/// within the first L - p bytes; -k: the first at or after position k.
Text TextAfter(TextView text, TextView marker, int start = 0, bool ignoreCase = false);

/// Every occurrence of `sought` (found by characters, as FindText finds it) replaced by
/// `replacement`.
Text ReplaceText(TextView text, TextView sought, TextView replacement, bool ignoreCase = false);

/// Every "#引号" of `marker` replaced by a double quote, by characters.
Text ReplaceQuoteMarker(TextView marker);

/// The bytes between `left` and the next `right` after it. "#引号" in either marker stands
/// for a double quote, so callers can write one inside a marker.
Text TextBetween(TextView text, TextView left, TextView right, int start = 0, bool ignoreCase = false);

} // namespace qw
