#pragma once
// An X server of the test's own (Xvfb), for the few tests that need what the offscreen
// platform lacks, such as the tray, which Qt offers only on a real windowing system. It
// picks a free display itself and is stopped when the object goes.

#include <string>
#include <sys/types.h>

namespace qw::test {

class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    /// ":N"; empty when the server did not start.
    const std::string& Display() const { return m_display; }

private:
    std::string m_display;
    pid_t m_pid = -1;
};

} // namespace qw::test
