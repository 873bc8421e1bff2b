#pragma once
// Tells the desktop about a change besides the box and the tune, as the watch sees it: one
// notice per change found, withdrawn once the reader has confirmed it. Without a desktop
// that shows notices this does nothing.

#include "text/Text.h"

namespace qw {

class Notifier
{
public:
    virtual ~Notifier() = default;
    /// `title` now shows `chapter` (both GBK), which the reader has not confirmed.
    virtual void ChangeFound(TextView title, TextView chapter) = 0;
    /// The reader confirmed the change of `title`: its notice goes.
    virtual void ChangeConfirmed(TextView title) = 0;
};

} // namespace qw
