#pragma once
// Request header blocks as the HTTP routines keep them: lines "name: value" joined by
// CR LF, in GBK. These helpers rewrite and search such blocks; none of them fails.

#include "text/Text.h"
#include "text/TextMarkers.h"

#include <vector>

namespace qw {

/// Drops leading and trailing ASCII spaces and full-width spaces (A1 A1); tabs, CR and
/// LF stay. Works by characters, so the second byte of a character is never cut. (Profile
/// files trim with TrimBlanks: spaces and tabs, no full-width spaces.)
Text TrimSpaces(TextView text);

/// Keeps the lines that have a colon and upper-cases the first letter of the name and
/// each letter after a "-" in it; the rest stays as written. No CR LF at the end.
Text NormalizeHeaderNames(TextView block);

/// The text with its first byte upper-cased when it is an ASCII letter.
Text CapitalizeFirst(TextView text);

/// The value after "name: " in the first line that begins with `name` (a case-sensitive
/// prefix test); "" when that line has no "name: " or no line begins with it.
Text FindHeaderValue(TextView block, TextView name);

/// The trimmed name (before the first colon) or value (after it); "" without a colon.
Text HeaderLineName(TextView line);
Text HeaderLineValue(TextView line);

} // namespace qw
