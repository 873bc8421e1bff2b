#pragma once
// How the program asks the reader something: a self-closing box with a text, a title and
// buttons. The watch asks for confirmation of a new chapter, the update notice offers a
// download; the app shows real timed message boxes, tests answer with preset results.

#include "text/Text.h"

namespace qw {

class Prompt
{
public:
    /// The buttons, by the timed message box's style codes.
    enum Style : int { kStyleOk = 0, kStyleOkCancel = 1, kStyleYesNo = 4 };
    /// The answer, by the timed message box's result codes.
    enum Result : int { kNotShown = -1, kOk = 0, kCancel = 1, kYes = 5, kNo = 6, kTimedOut = 31999 };

    virtual ~Prompt() = default;
    /// Blocks until the reader answers or `timeoutMs` passes.
    virtual Result Ask(TextView text, Style style, TextView title, int timeoutMs) = 0;
};

} // namespace qw
