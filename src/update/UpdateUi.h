#pragma once
// What the update notice needs from the desktop: a self-closing box and the browser. The app
// supplies the real ones; tests answer with presets and record what would have opened.

#include "text/Text.h"

#include <string>

namespace qw {

class UpdateUi
{
public:
    virtual ~UpdateUi() = default;
    /// A timed box with the program's default owner; returns the box's result code.
    virtual int Ask(TextView text, int style, TextView title, int timeoutMs) = 0;
    /// Opens an http or https address (UTF-8) in the default browser.
    virtual void OpenAddress(const std::string& address) = 0;
};

} // namespace qw
