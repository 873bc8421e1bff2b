// Entry point of the core tests: everything they write goes to a private home.
#include "TempHome.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
