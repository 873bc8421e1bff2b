#pragma once
// The confirmation box of the watch: a timed message box owned by the main window.

#include "watch/ConfirmationPrompt.h"

class QWidget;

namespace qw {

class WindowPrompt final : public ConfirmationPrompt
{
public:
    explicit WindowPrompt(QWidget& owner) : m_owner(owner) {}
    int Ask(TextView text, int style, TextView title, int timeoutMs) override;

private:
    QWidget& m_owner;
};

} // namespace qw
