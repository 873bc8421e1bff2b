#pragma once
// Opens files through the desktop's default handler (xdg-open and its kin, via Qt).

#include "app/ShellOpener.h"

namespace qw {

class DesktopShellOpener final : public ShellOpener
{
public:
    bool OpenFile(const std::string& nativePath, const std::string& parameters, ShowCommand show) override;
    bool OpenAddress(const std::string& url) override;
};

} // namespace qw
