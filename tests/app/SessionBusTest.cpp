/*
 * Checks when the program should be given a fixed session bus address and when it should be left
 * to find or start a bus itself. The test builds small runtime and program folders on disk, then
 * runs a table of cases over them. An empty result means the surroundings are left alone; a string
 * is the address to use.
 */
#include "app/SessionBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace qw {
namespace {

namespace fs = std::filesystem;

// A runtime folder with or without a bus in it, and program folders with or without a
// `dbus-launch`: only where no bus can be found or started is the address pointed at the
// empty standard place.
TEST(SessionBus, OnlyAnAutolaunchThatMustFailIsAvoided)
{
    // The process id in the name keeps runs that go on at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("quillwatch-bus-" + std::to_string(::getpid()));
    fs::create_directories(root / "runtime-empty");
    fs::create_directories(root / "runtime-with-bus");
    // A plain file stands in for the bus socket; nothing listens on it.
    std::ofstream(root / "runtime-with-bus" / "bus").put('\0');
    fs::create_directories(root / "bin-without");
    fs::create_directories(root / "bin-with");
    const fs::path launcher = root / "bin-with" / "dbus-launch";
    std::ofstream(launcher) << "#!/bin/sh\n";
    fs::permissions(launcher, fs::perms::owner_all);
    const std::string empty = (root / "runtime-empty").string();
    const std::string withBus = (root / "runtime-with-bus").string();
    const std::string without = (root / "bin-without").string();
    const std::string with = (root / "bin-with").string();

    const struct
    {
        const char* name;
        const char* address;
        const char* runtime;
        std::vector<std::string> programs;
        // A usable runtime folder gives its own "/bus" path. With a relative one or none, the path
        // is built from the user id passed below: 4000000 gives /run/user/4000000/bus.
        std::optional<std::string> expected;
    } rows[] = {
        {"an address is given", "unix:path=/somewhere", empty.c_str(), {without}, std::nullopt},
        {"a bus in the runtime folder", nullptr, withBus.c_str(), {without}, std::nullopt},
        {"dbus-launch can start one", nullptr, empty.c_str(), {without, with}, std::nullopt},
        {"nothing to find or start", nullptr, empty.c_str(), {without, ""}, "unix:path=" + empty + "/bus"},
        {"a relative runtime folder is none", nullptr, "run", {without}, "unix:path=/run/user/4000000/bus"},
        {"no runtime folder", nullptr, nullptr, {without}, "unix:path=/run/user/4000000/bus"},
    };
    // The row's name is printed on failure, because the loop doesn't stop at a row that fails.
    for (const auto& row : rows)
        EXPECT_EQ(AddressWithoutAutolaunch(row.address, row.runtime, 4000000u, row.programs), row.expected) << row.name;
    fs::remove_all(root);
}

} // namespace
} // namespace qw
