#pragma once
// Tells the world outside the box and the tune about a change, as the watch sees it: once
// per change found, however often its box returns, and once when the reader confirms it.
// The desktop's notices, the history, the feed, the reader's command and the tray listen.

#include "text/Text.h"

namespace qw {

/// A change as the watch found it; GBK texts, as the list's cells hold them.
struct FoundChapter
{
    Text title;
    Text chapter;
    Text time;    ///< the site's update time, as the row shows it
    Text address; ///< the book's page, as the watch list gives it; "" when unknown
};

class Notifier
{
public:
    virtual ~Notifier() = default;
    /// The book now shows a chapter the reader has not confirmed.
    virtual void ChangeFound(const FoundChapter& change) = 0;
    /// The reader confirmed `change`, which an earlier ChangeFound told of.
    virtual void ChangeConfirmed(const FoundChapter& change) = 0;
};

} // namespace qw
