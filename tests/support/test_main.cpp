// Entry point of the core tests: everything they write goes to a private home.
#include "TempHome.h"

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    // Nothing a test forgets to point elsewhere may leave the machine: the sample books of
    // a new watch list would otherwise name the placeholder site.
    ::setenv("QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:1", 0);
    ::setenv("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
