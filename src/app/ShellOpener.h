#pragma once
// Hands a file or a web address to the desktop's default program. An interface, so that
// tests can record what would have been opened instead of starting an editor or a browser.

#include <string>

namespace qw {

class ShellOpener
{
public:
    /// The Windows show commands the program asks for; the desktop may not honour them.
    enum ShowCommand { Hide = 0, ShowNormal = 1, ShowMaximized = 3, ShowMinNoActive = 7 };

    virtual ~ShellOpener() = default;
    /// `nativePath` is UTF-8 with slashes. False when nothing was opened; a missing file is
    /// never handed on, so the user sees nothing at all then.
    virtual bool OpenFile(const std::string& nativePath, const std::string& parameters, ShowCommand show) = 0;
    /// `url` is an http or https address (UTF-8); the caller has checked its scheme.
    virtual bool OpenAddress(const std::string& url) = 0;
};

} // namespace qw
