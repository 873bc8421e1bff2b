#pragma once
// Records what the watch asked the player to do, without sound.

#include "watch/TunePlayer.h"

#include <string>
#include <vector>

namespace qw::test {

class SilentPlayer final : public TunePlayer
{
public:
    struct Call
    {
        std::string path;
        int playCount;
    };
    std::vector<Call> calls;
    void Play(const std::string& nativePath, int playCount) override { calls.push_back({nativePath, playCount}); }
};

} // namespace qw::test
