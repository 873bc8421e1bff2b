#pragma once
// The real quillwatch executable started as a child process, offscreen, in the test's home
// (HOME and the XDG variables are passed on), with its servers pointed at loopback and a
// short check period. Owned children are killed when the object goes.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qw::test {

class RealProgram
{
public:
    /// `logFile` receives the program's output. `extra` sets or replaces variables.
    RealProgram(const std::string& logFile, const std::vector<std::pair<std::string, std::string>>& extra = {});
    ~RealProgram();
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    /// Whether it is still running (it never ends on its own).
    bool Running();
    /// SIGKILL, then waits for it: nothing of the program runs afterwards.
    void Kill();

private:
    pid_t m_pid = -1;
};

} // namespace qw::test
