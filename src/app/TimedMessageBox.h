#pragma once
// A message box that closes itself after a time-out, so the caller always gets control
// back, with the result codes of the program's timed box (0 OK, 1 Cancel, 5 Yes, 6 No,
// 31999 timed out, -1 not shown). Without an owner it attaches to a visible top-level
// window of the program, when there is one.

#include "text/Text.h"

#include <optional>

class QWidget;

namespace qw {

/// `style` 0: OK; 1: OK and Cancel; 4: Yes and No (others show OK). Title defaults to
/// "友情提醒", the time-out to 5000 ms; an omitted owner is looked for with
/// FindProcessTopWindow, a given null owner means none.
int ShowTimedMessage(TextView text, int style = 0, std::optional<Text> title = std::nullopt,
                     std::optional<QWidget*> owner = std::nullopt, int timeoutMs = 5000);

/// A top-level window of this process without a parent (visible ones only, by default),
/// looked for in one pass of at most `waitLimitMs` (negative: a year); pending events are
/// handled after each window passed over.
QWidget* FindProcessTopWindow(long long processId, long long waitLimitMs = -1, bool visibleOnly = true);

} // namespace qw
