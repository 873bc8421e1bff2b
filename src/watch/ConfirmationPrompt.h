#pragma once
// The box that asks the reader to confirm a new chapter, as the watch sees it. The app
// shows a real self-closing message box; tests answer with preset results.

#include "text/Text.h"

namespace qw {

class ConfirmationPrompt
{
public:
    /// Box result codes.
    static constexpr int kOk = 0;
    static constexpr int kCancel = 1;
    static constexpr int kYes = 5;
    static constexpr int kNo = 6;
    static constexpr int kTimedOut = 31999;
    static constexpr int kNotShown = -1;
    /// Styles: one OK button, OK and Cancel, Yes and No.
    static constexpr int kStyleOk = 0;
    static constexpr int kStyleOkCancel = 1;
    static constexpr int kStyleYesNo = 4;

    virtual ~ConfirmationPrompt() = default;
    /// Blocks until the reader answers or `timeoutMs` passes; returns a result code.
    virtual int Ask(TextView text, int style, TextView title, int timeoutMs) = 0;
};

} // namespace qw
