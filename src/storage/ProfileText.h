#pragma once
// How names and values sit on the lines of a profile (INI) file. A plain "key=value" line
// loses blanks at either end, splits at the first "=", and turns lines starting with ";"
// or "[" into comments or sections; a name or value that would suffer from that is
// written in quotes, with "%", CR, LF (and "=" in names) as %XX escapes. Everything else
// stays plain, so the file reads as the user expects.

#include "text/Text.h"

namespace qw {

Text EncodeProfileKey(TextView key);
Text EncodeProfileValue(TextView value);

/// Reads a key or value as it stands between the separators of its line, blanks included.
Text DecodeProfileField(TextView field);

/// Section and key names compare as Windows compares them: ASCII letters ignore case, one
/// character at a time, and the second byte of a GBK character is never folded.
bool SameProfileName(TextView a, TextView b);

/// The form under which `SameProfileName` names are equal: ASCII letters lowered, the
/// second byte of a GBK character left alone.
Text FoldProfileName(TextView name);

/// Drops spaces and tabs at both ends, as profile files are read. (Header text trims with
/// TrimSpaces: spaces and full-width spaces, never tabs.)
TextView TrimBlanks(TextView text);

} // namespace qw
