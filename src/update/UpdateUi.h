#pragma once
// What the update notice needs from the desktop: a self-closing box and the browser. The app
// supplies the real ones; tests answer with presets and record what would have opened.

#include "prompt/Prompt.h"

#include <string>

namespace qw {

/// Its boxes are a Prompt with the program's default owner.
class UpdateUi : public Prompt
{
public:
    /// Opens an http or https address (UTF-8) in the default browser.
    virtual void OpenAddress(const std::string& address) = 0;
};

} // namespace qw
