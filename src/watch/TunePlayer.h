#pragma once
// Plays the alert tune, as the watch sees it. Playing never blocks the watch: the tune runs
// in the background while the confirmation box is open.

#include <string>

namespace qw {

class TunePlayer
{
public:
    virtual ~TunePlayer() = default;
    /// `playCount` 1: stop whatever plays and play the file at `nativePath` once from its
    /// start; 0: only stop. Without a sound device this does nothing.
    virtual void Play(const std::string& nativePath, int playCount) = 0;
};

} // namespace qw
