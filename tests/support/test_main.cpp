// Entry point of the core tests: everything they write goes to a private home.
#include "TempHome.h"
#include "TestProcess.h"

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    qw::test::KeepTestsOnLoopback();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
