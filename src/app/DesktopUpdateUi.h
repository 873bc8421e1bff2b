#pragma once
// The update notice's boxes and browser on the desktop: timed boxes with the default owner,
// and web addresses handed to the default browser.

#include "update/UpdateUi.h"

namespace qw {

class DesktopUpdateUi final : public UpdateUi
{
public:
    Result Ask(TextView text, Style style, TextView title, int timeoutMs) override;
    void OpenAddress(const std::string& address) override;
};

} // namespace qw
