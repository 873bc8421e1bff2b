// Closing while a host name is being looked up, against a name server that never answers.
// The program runs in network and mount namespaces of its own: only its own loopback exists,
// and its resolv.conf names a name server on 127.0.0.1 that takes queries and says nothing.
// Without the rights to make namespaces the test says so and is skipped.

#include "MemoryBookTable.h"
#include "TempHome.h"
#include "TestProcess.h"
#include "watch/FetchEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string g_notIsolated; // why the namespaces could not be made; "" when they were
int g_nameServer = -1;     // the silent name server's socket

bool WriteFile(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

bool Unshare()
{
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0)
        return true;
    // Without root: a user namespace of our own gives the rights inside it.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return false;
    WriteFile("/proc/self/setgroups", "deny");
    return WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

std::string EnterPrivateNetwork()
{
    if (!Unshare())
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    char resolvConf[] = "/tmp/quillwatch-resolv-XXXXXX";
    const int fd = ::mkstemp(resolvConf);
    if (fd < 0)
        return "no temporary file";
    ::close(fd);
    WriteFile(resolvConf, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    const bool bound = ::mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    const int bindError = errno;
    ::unlink(resolvConf);
    if (!bound)
        return std::string("binding resolv.conf: ") + std::strerror(bindError);

    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (control >= 0)
        ::close(control);
    if (!up)
        return std::string("bringing lo up: ") + std::strerror(errno);

    g_nameServer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (g_nameServer < 0 || ::bind(g_nameServer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return std::string("name server on 127.0.0.1:53: ") + std::strerror(errno);
    return {};
}

bool NameServerWasAsked(int waitMs)
{
    pollfd query{g_nameServer, POLLIN, 0};
    return ::poll(&query, 1, waitMs) > 0;
}

TEST(HungLookup, ClosingDuringALookupThatNeverEndsTakesUnder100Ms)
{
    if (!g_notIsolated.empty())
        GTEST_SKIP() << "no private network here (" << g_notIsolated << ")";
    qw::test::MemoryBookTable table;
    auto engine = std::make_unique<qw::FetchEngine>(table);
    engine->SetBooks({{"book", "http://novels.quillwatch.test/info/1"}});
    ASSERT_TRUE(NameServerWasAsked(5000)) << "the lookup is under way";
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    engine.reset();
    const qint64 elapsed = clock.elapsed();
    std::printf("closed during a hung name lookup in %lld ms\n", static_cast<long long>(elapsed));
    EXPECT_LT(elapsed, 100);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread starts: the namespaces are the process's own from here on.
    g_notIsolated = EnterPrivateNetwork();
    if (!g_notIsolated.empty()) // said where a reader of the test's output sees it, not only in a skip
        std::cerr << "hung_lookup_tests: SKIPPED, no private network namespace could be made: " << g_notIsolated
                  << "\n";
    qw::test::TempHome home;
    qw::test::KeepTestsOnLoopback();
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
