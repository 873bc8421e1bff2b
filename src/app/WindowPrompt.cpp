#include "app/WindowPrompt.h"

#include "app/TimedMessageBox.h"

namespace qw {

int WindowPrompt::Ask(TextView text, int style, TextView title, int timeoutMs)
{
    return ShowTimedMessage(text, style, Text(title), &m_owner, timeoutMs);
}

} // namespace qw
