#pragma once
// What a reading takes from a page's source, as the reader sees it: a chapter captured by a
// pattern or a rule is often the markup around the text too ("<b>第5章</b> 新"), and its
// characters may be written as references ("&amp;", "&#31532;").

#include "text/Text.h"

namespace qw {

/// `gbk` without its markup: each tag ("<" and a letter, "/", "!" or "?", to its ">"
/// outside quotes) and comment goes, and an unclosed one takes the rest with it. A "<"
/// that starts no tag stays. Linear in the text.
Text WithoutMarkup(TextView gbk);

/// A capture from a page's source as text: without markup, character references decoded;
/// then capped and cleaned as any shown text. Blanks at either end stay, as captured.
Text CapturedText(TextView gbk);

} // namespace qw
