#pragma once
// A loopback server in a child process, so neither its pages nor its work count as the
// benchmarked program's. The handler is made in the child: big pages exist only there.

#include "LoopbackHttpServer.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qw::bench {

/// Starts the server; returns the child's pid and writes its port.
inline pid_t ServeInChild(const std::function<test::LoopbackHttpServer::Handler()>& makeHandler, int& port)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        test::LoopbackHttpServer server(makeHandler());
        const int serverPort = server.Port();
        [[maybe_unused]] const auto written = ::write(fds[1], &serverPort, sizeof serverPort);
        ::pause(); // until the parent ends it
        ::_exit(0);
    }
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        std::exit(1);
    return pid;
}

/// Ends the child server.
inline void StopChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

} // namespace qw::bench
