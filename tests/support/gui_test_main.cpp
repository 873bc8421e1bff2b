// Entry point of the widget tests: a private home and the offscreen platform, so tests
// neither touch the user's files nor need a display.
#include "TempHome.h"
#include "TestProcess.h"

#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    qw::test::KeepTestsOnLoopback();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
