#pragma once
// A session bus of the test's own: dbus-daemon started with a configuration written for it
// in a temporary folder, listening on a socket there, stopped when the object goes.

#include <string>
#include <sys/types.h>

namespace qw::test {

class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /// "unix:path=...,guid=..."; empty when the daemon did not start.
    const std::string& Address() const { return m_address; }

private:
    std::string m_folder;
    std::string m_address;
    pid_t m_pid = -1;
};

} // namespace qw::test
