/*
 * Checks how DropRelativeXdgPaths edits the process environment in place. Each row sets one
 * variable, runs the cleanup and reads the variable back while the ScopedEnvironment still lives,
 * because its destructor restores the old value. The last part checks that Qt, asked after the
 * cleanup, falls back to the default folder.
 */
#include "storage/XdgEnvironment.h"

#include "ScopedEnvironment.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qw {
namespace {

std::optional<std::string> Variable(const char* name)
{
    // Copied into a string, since a later setenv may invalidate the pointer getenv returned.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(XdgEnvironment, RelativeValuesAreIgnoredAsTheRulesSay)
{
    const std::string home = Variable("HOME").value_or("/");
    struct Case
    {
        const char* name;
        std::string value;
        std::optional<std::string> after;
    };
    // Lists are filtered entry by entry: "share" goes and its absolute neighbours stay in order. A
    // list with nothing left is unset, not set to an empty text.
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "relative/config", std::nullopt},
        {"XDG_DATA_HOME", "./data", std::nullopt},
        {"XDG_CACHE_HOME", "cache", std::nullopt},
        {"XDG_STATE_HOME", "", std::nullopt},
        {"XDG_RUNTIME_DIR", "run", std::nullopt},
        {"XDG_CONFIG_HOME", home + "/.config", home + "/.config"},
        {"XDG_DATA_DIRS", "/usr/local/share:share:/usr/share", "/usr/local/share:/usr/share"},
        {"XDG_CONFIG_DIRS", "etc/xdg", std::nullopt},
        {"XDG_DATA_DIRS", "/usr/share", "/usr/share"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.name) + "=" + row.value);
        test::ScopedEnvironment environment(row.name, row.value);
        DropRelativeXdgPaths();
        EXPECT_EQ(Variable(row.name), row.after);
    }

    // What "开机启动" writes under, with a relative value given: the default, in the home.
    test::ScopedEnvironment environment("XDG_CONFIG_HOME", "relative/config");
    DropRelativeXdgPaths();
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
              QString::fromStdString(home + "/.config"));
}

} // namespace
} // namespace qw
