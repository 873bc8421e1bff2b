#pragma once
// A PulseAudio daemon of the test's own with a null sink, so a test can record what the
// program plays. It lives in a temporary folder (HOME, XDG_RUNTIME_DIR and
// PULSE_RUNTIME_PATH point there while it runs) and is stopped by its pid.

#include "ScopedEnvironment.h"

#include <string>
#include <sys/types.h>

namespace qw::test {

class PulseAudioServer
{
public:
    static constexpr const char* kSink = "quillwatch_test";

    PulseAudioServer();
    ~PulseAudioServer();

    /// Records `seconds` of the sink's monitor (16-bit stereo 44.1 kHz) and gives the RMS
    /// amplitude of the part after `skipSeconds`, cut by sample count with sox.
    double RecordRms(double seconds, double skipSeconds) const;

private:
    std::string m_folder;
    ScopedEnvironment m_environment; // put back when the server goes
    pid_t m_pid = -1;
};

} // namespace qw::test
