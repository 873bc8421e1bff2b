#pragma once
// The confirmation box of the watch: a timed message box owned by the main window.

#include "prompt/Prompt.h"

class QWidget;

namespace qw {

class WindowPrompt final : public Prompt
{
public:
    explicit WindowPrompt(QWidget& owner) : m_owner(owner) {}
    Result Ask(TextView text, Style style, TextView title, int timeoutMs) override;

private:
    QWidget& m_owner;
};

} // namespace qw
