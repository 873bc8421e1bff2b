// Entry point of the tests that mount file systems of their own. The process first moves
// into a mount namespace of its own (as root, or as root of a new user namespace), so every
// mount a test makes is seen by no one else and vanishes when the process ends.
#include "TempHome.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool WriteFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

bool EnterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + uid + " 1") || !WriteFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything starts a thread: a process with threads cannot change namespaces.
    if (!EnterPrivateMountNamespace()) {
        std::perror("no mount namespace of our own (needs root or user namespaces)");
        return 1;
    }
    qw::test::TempHome home;
    ::setenv("QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:1", 0);
    ::setenv("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
