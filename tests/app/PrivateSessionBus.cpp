/*
 * Starts a dbus-daemon on a socket in a fresh temporary folder and learns its address from the
 * line it prints. The constructor blocks until that line arrives or the daemon's end of the pipe
 * closes, and the destructor stops the daemon before it removes the folder. A failed step leaves
 * the address empty instead of throwing.
 */
#include "PrivateSessionBus.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace qw::test {

PrivateSessionBus::PrivateSessionBus()
{
    char folder[] = "/tmp/quillwatch-bus-XXXXXX";
    if (!::mkdtemp(folder))
        return;
    m_folder = folder;
    const std::string config = m_folder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << m_folder
                          << "/socket</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // The child's standard output becomes the pipe, which is where --print-address=1 writes. If
    // dbus-daemon can't be executed, the child exits with 127.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--print-address=1", ("--config-file=" + config).c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c = 0;
    // The read ends at the newline or at end of file. End of file can only come because the parent
    // closed its own copy of the write end first.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fds[0]);
    m_address = line;
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder);
}

} // namespace qw::test
