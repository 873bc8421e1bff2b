#pragma once
// Cookie lists as the HTTP routines keep them: items "name=value" joined by "; ". The
// cookies a response sets are collected from its header lines and merged with the ones
// that were sent: newer ones win, and an item ending in "=deleted" removes its cookie.

#include "text/Text.h"

#include <vector>

namespace qw {

/// Writes into `newCookies` the items of the response's "Set-Cookie: " lines, in order.
void CollectResponseCookies(TextView responseHeaders, Text& newCookies);

/// Merges the sent `oldCookies` with the collected `newCookies`; both variables hold the
/// merged list afterwards, which is also returned.
Text MergeCookieTexts(Text& oldCookies, Text& newCookies);

/// The trimmed bytes before the first "=", or the whole item.
Text CookieName(TextView item);
bool HasCookieNamed(const std::vector<Text>& items, TextView name);

/// The items of `text` (split at `separator`) without repeats, joined again.
Text JoinDistinctItems(TextView text, TextView separator);

/// 1-based index of the first item equal to `text`, or -1.
int IndexOfText(const std::vector<Text>& items, TextView text);

} // namespace qw
