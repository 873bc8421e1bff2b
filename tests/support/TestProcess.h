#pragma once
// What every test program sets before its application starts: nothing a test forgets to
// point elsewhere may leave the machine, and no notice may reach the desktop of whoever
// runs the tests.

#include <cstdlib>

namespace qw::test {

/// A session bus that is not there.
inline constexpr const char* kNoSessionBus = "unix:path=/nonexistent/quillwatch-tests-have-no-bus";

inline void KeepTestsOnLoopback(const char* sessionBus = kNoSessionBus)
{
    // The sample books of a new watch list would otherwise name the placeholder site.
    ::setenv("QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:1", 0);
    ::setenv("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1", 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus, 1);
    // No sleep or network signals from the machine's own services either.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillwatch-tests-have-no-system-bus", 1);
}

} // namespace qw::test
