#pragma once
// Text that came from the network, made fit to show, keep and log. A site may send
// anything: control characters that redraw a terminal, line breaks that split a log line,
// or millions of characters where a chapter title belongs. What the program shows or keeps
// of it has its controls taken out and its length capped; what it prints or logs has its
// controls made visible.

#include "text/Text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qw {

/// The most characters of a chapter, a time or a reason the program keeps.
constexpr std::size_t kMaxShownChars = 200;

/// GBK text without its control characters (bytes below 0x20 and DEL; a tab or line break
/// becomes one blank), cut after `maxChars` characters, never inside one.
Text ShownText(TextView gbk, std::size_t maxChars = kMaxShownChars);

/// The same for UTF-8 text; C1 controls (U+0080 to U+009F) go too. A byte that starts no
/// character counts as one.
std::string ShownUtf8(std::string_view utf8, std::size_t maxChars = kMaxShownChars);

/// UTF-8 text for a terminal or a log: every control character but the tab (C0, DEL, C1)
/// written as a visible escape ("\x1b", "\u009b"); everything else as it is.
std::string EscapedControls(std::string_view utf8);

} // namespace qw
