/*
 * Replaces real files in a temporary home and checks that only the bytes change. The table varies
 * the permission bits and whether the path is a plain file, a link, a chain of links or a link to
 * nothing. Each row writes through the same name, "file", and then looks at the file that should
 * hold the bytes.
 */
#include "storage/LocalFileSystem.h"

#include "FileBytes.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

namespace fs = std::filesystem;

TEST(LocalFileSystem, AReplacedFileKeepsItsModeAndALinkItsTarget)
{
    struct Case
    {
        const char* name;
        fs::perms mode;
        // The second text is stored in the link as given and resolved from the link's own folder:
        // "../real" in "sub/middle" means "real" in the home.
        std::vector<std::pair<const char*, const char*>> links; ///< link, what it names
        const char* target;                                     ///< the file that holds the bytes
        bool targetExists = true;
    };
    using P = fs::perms;
    const Case cases[] = {
        {"a file of the reader's alone", P::owner_read | P::owner_write, {}, "file"},
        {"a file the group reads", P::owner_read | P::owner_write | P::group_read, {}, "file"},
        {"a link to a file beside it", P::owner_read | P::owner_write, {{"file", "real"}}, "real"},
        {"a link to a link in another folder",
         P::owner_read | P::owner_write,
         {{"file", "sub/middle"}, {"sub/middle", "../real"}},
         "real"},
        {"a link to a file not there yet", P::owner_read | P::owner_write, {{"file", "real"}}, "real", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::TempHome home;
        const fs::path folder = home.Path();
        fs::create_directories(folder / "sub");
        const fs::path target = folder / row.target;
        if (row.targetExists) {
            // The mode is set explicitly because a newly created file gets one that depends on the
            // umask.
            std::ofstream(target) << "old";
            fs::permissions(target, row.mode);
        }
        // A symlink may name a file that does not exist, which the last row needs.
        for (const auto& [link, names] : row.links)
            fs::create_symlink(names, folder / link);

        ASSERT_TRUE(LocalFiles().ReplaceFile((folder / "file").string(), "new"));
        EXPECT_EQ(test::ReadAll(target.string()), "new");
        // Without an earlier file there is no mode to keep.
        if (row.targetExists) {
            EXPECT_EQ(fs::status(target).permissions(), row.mode);
        }
        // A plain rename onto "file" would have put a regular file in place of the link.
        for (const auto& [link, names] : row.links)
            EXPECT_TRUE(fs::is_symlink(folder / link)) << link << " is still a link";
    }
}

} // namespace
} // namespace qw
