#pragma once
// A check timer that only remembers the periods it was given.

#include "watch/PeriodicTimer.h"

#include <vector>

namespace qw::test {

class RecordingTimer final : public PeriodicTimer
{
public:
    std::vector<int> periods;
    int Period() const override { return periods.empty() ? 0 : periods.back(); }
    void SetPeriod(int milliseconds) override { periods.push_back(milliseconds < 0 ? 0 : milliseconds); }
};

} // namespace qw::test
