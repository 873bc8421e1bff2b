// Entry point of the core tests that need a Qt application object (the script engine
// does), without a GUI: a private home and a QCoreApplication.
#include "TempHome.h"

#include <cstdlib>

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    ::setenv("QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:1", 0);
    ::setenv("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1", 0);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
