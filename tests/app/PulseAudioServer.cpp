/*
 * Runs a PulseAudio daemon with a null sink in a temporary folder and measures the loudness of
 * what is played into it. The constructor redirects the environment, forks the daemon and returns
 * once the sink is listed, so a test can play right away. Recording and measuring are left to
 * parec and sox, run through the shell.
 */
#include "PulseAudioServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qw::test {
namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4; // 16-bit stereo

// Gives back what the command wrote to standard output; the exit status is dropped, so a command
// that fails or can't start shows only as missing output.
std::string Run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

} // namespace

PulseAudioServer::PulseAudioServer()
{
    // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillwatch-pulse-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    const std::string runtime = m_folder + "/run";
    std::filesystem::create_directories(runtime + "/pulse");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Set before the fork, so that the daemon inherits these values and pactl and parec, started
    // later, find the same server.
    m_environment.Set("HOME", m_folder);
    m_environment.Set("XDG_RUNTIME_DIR", runtime);
    m_environment.Set("PULSE_RUNTIME_PATH", runtime + "/pulse");
    const std::string socket = m_folder + "/native";
    m_environment.Set("PULSE_SERVER", "unix:" + socket);

    const std::string sinkModule = std::string("module-null-sink sink_name=") + kSink;
    const std::string protocolModule = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    m_pid = ::fork();
    if (m_pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("pulseaudio", "pulseaudio", "--system=false", "--exit-idle-time=-1", "-n", "--enable-memfd=no",
                 "--daemonize=no", "--disallow-exit", "-L", sinkModule.c_str(), "-L", protocolModule.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The sink's name appears only when the daemon answers and the module is loaded, so this one
    // check covers both.
    while (Run("pactl list short sinks 2>/dev/null").find(kSink) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("pulseaudio did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PulseAudioServer::~PulseAudioServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    // With an error code the removal doesn't throw, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

double PulseAudioServer::RecordRms(double seconds, double skipSeconds) const
{
    const std::string raw = m_folder + "/recording.raw";
    // Whole frames are counted before the bytes: 1.5 seconds give 66150 frames and 264600 bytes,
    // so the recording never ends inside a frame.
    const long bytes = static_cast<long>(seconds * kRate) * kFrameBytes;
    Run("parec --device=" + std::string(kSink) +
        ".monitor --format=s16le --rate=44100 --channels=2 --raw 2>/dev/null"
        " | head -c " +
        std::to_string(bytes) + " > '" + raw + "'");
    // Sample counts per channel for sox: with 1.5 seconds and 0.5 skipped, it skips 22050 and
    // keeps 44100.
    const long skip = static_cast<long>(skipSeconds * kRate);
    const long keep = static_cast<long>((seconds - skipSeconds) * kRate);
    const std::string stat = Run("sox -t raw -r 44100 -e signed -b 16 -c 2 '" + raw + "' -n trim " +
                                 std::to_string(skip) + "s " + std::to_string(keep) + "s stat 2>&1");
    const std::size_t at = stat.find("RMS     amplitude:");
    if (at == std::string::npos)
        throw std::runtime_error("sox gave no RMS: " + stat);
    // The label searched for is 18 characters long, and stod passes over the blanks that follow
    // it.
    return std::stod(stat.substr(at + 18));
}

} // namespace qw::test
