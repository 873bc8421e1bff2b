#pragma once
// A reader who answers every alert with OK at once, with no timer, sound or box, for the
// benchmarks that run the watch for a day.

#include "prompt/Prompt.h"
#include "watch/PeriodicTimer.h"
#include "watch/TunePlayer.h"

#include <string>

namespace qw::bench {

class OkReader final : public PeriodicTimer, public Prompt, public TunePlayer
{
public:
    int Period() const override { return m_period; }
    void SetPeriod(int milliseconds) override { m_period = milliseconds; }
    Result Ask(TextView, Style, TextView, int) override
    {
        ++alerts;
        return kOk;
    }
    void Play(const std::string&, int) override {}
    int alerts = 0;

private:
    int m_period = 0;
};

} // namespace qw::bench
