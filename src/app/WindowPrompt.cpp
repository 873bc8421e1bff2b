/*
 * Forwards questions to ShowTimedMessage with an explicit owner, so no window is searched for, and
 * casts its code to Result.
 */
#include "app/WindowPrompt.h"

#include "app/TimedMessageBox.h"

namespace qw {

Prompt::Result WindowPrompt::Ask(TextView text, Style style, TextView title, int timeoutMs)
{
    return static_cast<Result>(ShowTimedMessage(text, style, Text(title), &m_owner, timeoutMs));
}

} // namespace qw
