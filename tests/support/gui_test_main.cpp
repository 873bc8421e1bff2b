// Entry point of the widget tests: a private home and the offscreen platform, so tests
// neither touch the user's files nor need a display.
#include "TempHome.h"

#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    // Nothing a test forgets to point elsewhere may leave the machine: the sample books of
    // a new watch list would otherwise name the placeholder site.
    ::setenv("QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:1", 0);
    ::setenv("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1", 0);
    // Nor may a notice reach the desktop of whoever runs the tests: a bus that is not there.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillwatch-tests-have-no-bus", 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
