// Entry point of the core tests that need a Qt application object (the script engine
// does), without a GUI: a private home and a QCoreApplication.
#include "TempHome.h"
#include "TestProcess.h"

#include <cstdlib>

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    qw::test::KeepTestsOnLoopback();
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
